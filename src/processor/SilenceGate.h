#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

// Decides when an instance may sleep. A block is quiet when its main input and sidechain are
// silent and nothing asks for sound of its own (a freeze, a held note, a capture in progress).
// After a hold of quiet blocks whose wet signal stayed under the tail floor, the processor checks
// its network and sleeps; the first block that is not quiet wakes it. The processor does the work;
// this class only counts and remembers.
class SilenceGate
{
public:
    static constexpr float inputFloor = 1.0e-7f;  // below one 24-bit step: silence for the network
    static constexpr float tailFloor = 1.0e-6f;   // -120 dBFS: a tail under this is gone
    static constexpr double holdSeconds = 0.5;    // quiet time before the network is checked

    void prepare (double sampleRate) noexcept;

    // Whether any sample of the buffer's channels (first numSamples) has a magnitude above threshold.
    static bool anyAbove (const juce::AudioBuffer<float>&, int numSamples, float threshold) noexcept;

    // Start of a block: a block that is not quiet wakes the processor. True when this block sleeps.
    bool beginBlock (bool quiet) noexcept;

    // After a block that ran the reverb: whether its wet signal rose above the tail floor. True when
    // the quiet has lasted long enough for the processor to check its network and sleep.
    bool readyToSleep (bool quiet, bool wetAboveFloor, int numSamples) noexcept;

    // The processor's verdict after readyToSleep(): asleep from the next block, or check again later.
    void sleep() noexcept { asleep = true; }
    void checkAgainLater() noexcept { quietSamples = 0; }

    bool isAsleep() const noexcept { return asleep; }

    // Off: the processor never sleeps (a reference that always runs the reverb). Any thread.
    void setAllowed (bool shouldAllow) noexcept { allowed.store (shouldAllow, std::memory_order_relaxed); }

private:
    std::atomic<bool> allowed { true };
    bool asleep = false;
    juce::int64 quietSamples = 0;
    juce::int64 holdSamples = 22050;
};
