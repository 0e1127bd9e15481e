/*
 * Tracks how long the input has stayed quiet and whether the processor sleeps. prepare() resets
 * it, beginBlock() wakes it on any sound, and readyToSleep() adds each quiet block's length until
 * the hold is reached.
 */
#include "processor/SilenceGate.h"

#include "dsp/SampleMagnitude.h"
#include "dsp/WideSweep.h"

#include <cmath>

void SilenceGate::prepare (double sampleRate) noexcept
{
    asleep = false;
    quietSamples = 0;
    // The hold time becomes a sample count, rounded up, with 44100 Hz standing in for a rate that
    // is not positive.
    holdSamples = (juce::int64) std::ceil (holdSeconds * (sampleRate > 0.0 ? sampleRate : 44100.0));
}

MIRRAVANE_WIDE_SWEEP bool SilenceGate::anyAbove (const juce::AudioBuffer<float>& buffer, int numSamples, float threshold) noexcept
{
    // Clamped to the buffer's length, so a larger numSamples never reads past its end.
    const auto length = std::min (numSamples, buffer.getNumSamples());
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        if (::anyAbove (buffer.getReadPointer (c), length, threshold))
            return true;
    return false;
}

bool SilenceGate::beginBlock (bool quiet) noexcept
{
    // Sound, or sleep not allowed, wakes it and restarts the quiet count from zero.
    if (! quiet || ! allowed.load (std::memory_order_relaxed))
    {
        asleep = false;
        quietSamples = 0;
    }
    return asleep;
}

bool SilenceGate::readyToSleep (bool quiet, bool wetAboveFloor, int numSamples) noexcept
{
    if (! quiet || wetAboveFloor || ! allowed.load (std::memory_order_relaxed))
    {
        quietSamples = 0;
        return false;
    }

    // Counts add up across blocks, so the hold is met whatever the block size.
    quietSamples += numSamples;
    return quietSamples >= holdSamples;
}
