#include "processor/SilenceGate.h"

#include <cmath>

void SilenceGate::prepare (double sampleRate) noexcept
{
    asleep = false;
    quietSamples = 0;
    holdSamples = (juce::int64) std::ceil (holdSeconds * (sampleRate > 0.0 ? sampleRate : 44100.0));
}

bool SilenceGate::isSilent (const juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    const auto length = std::min (numSamples, buffer.getNumSamples());
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        const auto range = juce::FloatVectorOperations::findMinAndMax (buffer.getReadPointer (c), length);
        if (range.getStart() < -inputFloor || range.getEnd() > inputFloor)
            return false;
    }
    return true;
}

float SilenceGate::peak (const float* left, const float* right, int numSamples) noexcept
{
    if (numSamples <= 0)
        return 0.0f;

    const auto l = juce::FloatVectorOperations::findMinAndMax (left, numSamples);
    const auto r = juce::FloatVectorOperations::findMinAndMax (right, numSamples);
    return std::max ({ -l.getStart(), l.getEnd(), -r.getStart(), r.getEnd() });
}

bool SilenceGate::beginBlock (bool quiet) noexcept
{
    if (! quiet || ! allowed.load (std::memory_order_relaxed))
    {
        asleep = false;
        quietSamples = 0;
    }
    return asleep;
}

bool SilenceGate::readyToSleep (bool quiet, float wetPeak, int numSamples) noexcept
{
    if (! quiet || ! (wetPeak <= tailFloor) || ! allowed.load (std::memory_order_relaxed))
    {
        quietSamples = 0;
        return false;
    }

    quietSamples += numSamples;
    return quietSamples >= holdSamples;
}
