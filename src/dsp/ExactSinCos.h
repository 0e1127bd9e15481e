#pragma once

// Sines and cosines of a run of angles, four at a time, that come out bit for bit as the C
// library's own float sine and cosine do on a processor with AVX2 and FMA. The renders depend on
// the library's last bits (a modulated line length swings by tens of samples), and one library
// call per angle costs more than everything else the line modulation does.
//
// The library's routine for these processors reduces the angle by the nearest quarter turn in
// double precision, evaluates two short polynomials with fused multiply-adds, and rounds each
// result to float once; this does the same steps in the same order, four lanes at a time.
#include <juce_core/juce_core.h>

namespace ExactSinCos
{
// The next angle of a clock's phase, as the engine steps it: on by the increment, wrapped at 1.
inline float stepPhase (float& phase, float increment) noexcept
{
    phase += increment;
    if (phase >= 1.0f)
        phase -= 1.0f;
    return juce::MathConstants<float>::twoPi * phase;
}

// Whether the vector form runs on this processor and gives exactly the library's numbers on a set
// of probe angles (quarter-turn boundaries, tiny and large angles, a dense sweep). Worked out once;
// where it does not, callers keep calling the library.
bool available() noexcept;

// sines[i] = std::sin (angles[i]) and cosines[i] = std::cos (angles[i]) for |angles[i]| < 120,
// any count. Only where available() holds.
void run (const float* angles, float* sines, float* cosines, int count) noexcept;

// The same for the angles 2π·p of a clock's phase p, stepped before each angle (stepPhase()),
// leaving `phase` at the last. The phase's serial steps then run beside the sines' work instead
// of in a loop of their own.
void runPhase (float& phase, float increment, float* sines, float* cosines, int count) noexcept;
} // namespace ExactSinCos
