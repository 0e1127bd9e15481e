#pragma once

#include "dsp/ReverbEngine.h"

// What a resting reverb engine still has to do. While its input is silent and its network has
// decayed to nothing, running process() would only compute silence; these helpers check that the
// network is silent, empty it, and move its clocks (line modulation, wobble, gate, smoothers) on
// exactly as process() would, so that it picks up where a never-resting engine would be.
// Audio thread; nothing allocates.
namespace EngineIdle
{
// Largest magnitude the network could still play back: every delay line in use.
float statePeak (const ReverbEngine&) noexcept;

// Empties the network: lines, filters and one-pole states. The clocks are kept.
void clearState (ReverbEngine&) noexcept;

// Advances the clocks by numSamples of input that is silent for the network. `left` and `right`
// are that input (either may be null for zeros): the Nonlin and Reverse gate detector still
// follows it. `params` must have been given to update() first, as for process().
void advance (ReverbEngine&, const float* left, const float* right, int numSamples) noexcept;

} // namespace EngineIdle
