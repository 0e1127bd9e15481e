#pragma once

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <vector>

// A one-channel delay line that reads and writes exactly as juce::dsp::DelayLine<float, Linear> does
// (same ring layout, same clamping, same interpolation, so the same numbers), with everything
// inline and no division per sample. The reverb network makes some thirty of these calls per
// sample, where the framework's out-of-line calls cost more than the arithmetic.
class LinearDelay
{
public:
    void setMaximumDelayInSamples (int maximumDelay)
    {
        totalSize = std::max (4, maximumDelay + 2);
        buffer.assign ((size_t) totalSize, 0.0f);
        reset();
    }

    // Present for the framework's interface; the line has one channel and no rate of its own.
    void prepare (const juce::dsp::ProcessSpec&) { reset(); }

    int getMaximumDelayInSamples() const noexcept { return totalSize - 2; }

    // Largest magnitude anywhere in the line: what it could still play back.
    float peakMagnitude() const noexcept
    {
        const auto range = juce::FloatVectorOperations::findMinAndMax (buffer.data(), (int) buffer.size());
        return std::max (-range.getStart(), range.getEnd());
    }

    void reset() noexcept
    {
        std::fill (buffer.begin(), buffer.end(), 0.0f);
        writePos = readPos = 0;
    }

    void pushSample (int /*channel*/, float sample) noexcept
    {
        buffer[(size_t) writePos] = sample;
        writePos = writePos == 0 ? totalSize - 1 : writePos - 1;
    }

    // A negative delay keeps the previous one.
    float popSample (int /*channel*/, float delayInSamples, bool updateReadPointer = true) noexcept
    {
        if (delayInSamples >= 0.0f)
        {
            const auto delay = std::min (delayInSamples, (float) (totalSize - 2));
            delayInt = (int) delay; // the floor, for a delay that is never negative here
            delayFrac = delay - (float) delayInt;
        }

        auto index1 = readPos + delayInt;
        auto index2 = index1 + 1;
        if (index2 >= totalSize)
        {
            index1 %= totalSize;
            index2 %= totalSize;
        }

        const auto value1 = buffer[(size_t) index1];
        const auto value2 = buffer[(size_t) index2];

        if (updateReadPointer)
            readPos = readPos == 0 ? totalSize - 1 : readPos - 1;

        return value1 + delayFrac * (value2 - value1);
    }

private:
    std::vector<float> buffer = std::vector<float> (4, 0.0f);
    int totalSize = 4;
    int writePos = 0, readPos = 0;
    int delayInt = 0;
    float delayFrac = 0.0f;
};
