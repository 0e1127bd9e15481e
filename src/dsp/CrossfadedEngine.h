#pragma once

#include "dsp/ReverbEngine.h"

#include <array>

// The reverb engine as the processor runs it. Most changes glide inside the engine, colour
// included. A new mode, or a room made much smaller at once, cannot: the tail circulating in the
// lines would be squeezed into the shorter lines and come back pitched up on every pass. So such a
// switch starts a second, empty engine with the new settings and hands the input over to it
// within 50 ms, while the old engine, fed no more, rings on and fades out over 300 ms: the tail
// carries on and nothing jumps. Outside a switch only one engine runs.
//
// Both engines are prepared together; a switch clears the idle one in place and allocates nothing.
// While the tail is frozen a new mode waits for the release.
class CrossfadedEngine
{
public:
    static constexpr double inputFadeSeconds = 0.05;
    static constexpr double tailFadeSeconds = 0.3;
    static constexpr float largestGlidedShrink = 1.5f; // size scale ratios beyond this switch instead

    void prepare (double sampleRate, int maximumBlockSize);

    // The settings for the samples that follow. A new mode or a large shrink starts a switch unless
    // one is running or the tail is frozen (a new mode is then taken up later; a shrink glides), or
    // `allowSwitch` is false, where the engine simply changes (for a silent network, which has
    // nothing to carry over).
    void setParams (const ReverbEngine::Params&, bool allowSwitch = true) noexcept;

    // Replaces both channels with the wet reverb, as ReverbEngine::process().
    void process (float* left, float* right, int numSamples) noexcept;

    // The same, with new settings along the way: each change as though the samples before it ran,
    // then setParams (change.params, allowSwitch). Changes the running engine simply takes up go
    // to it in one call (ReverbEngine::Change); `changes` are in order of `at`.
    void process (float* left, float* right, int numSamples, const ReverbEngine::Change* changes, int numChanges, bool allowSwitch) noexcept;

    bool isSwitching() const noexcept { return fadeLength > 0; }
    ReverbEngine& active() noexcept { return engines[(size_t) activeIndex]; }
    const ReverbEngine& active() const noexcept { return engines[(size_t) activeIndex]; }

private:
    ReverbEngine& outgoing() noexcept { return engines[(size_t) (1 - activeIndex)]; }
    void startSwitch (const ReverbEngine::Params&) noexcept;
    // Whether setParams (next) would only hand `next` to the running engine, which has `running`.
    bool takenAsTheyStand (const ReverbEngine::Params& running, const ReverbEngine::Params& next) const noexcept;

    std::array<ReverbEngine, 2> engines;
    int activeIndex = 0;
    double rate = 44100.0;
    int fadePosition = 0, fadeLength = 0; // samples into the switch; length 0: none running
    int inputFadeLength = 1;
    std::array<float, ReverbEngine::chunkSize> outgoingLeft {}, outgoingRight {};
};
