#include "dsp/LoudnessMatch.h"

#include <array>
#include <cmath>

namespace
{
constexpr int maxChannels = 8; // matched channels; the buses are mono or stereo
} // namespace

void LoudnessMatch::prepare (double sampleRate, int numOutputChannels, int maxBlockSize)
{
    const auto window = (size_t) std::max (1L, std::lround (0.4 * sampleRate));
    dryPower.assign (window, 0.0f);
    wetPower.assign (window, 0.0f);
    sums[0] = sums[1] = 0.0;
    index = 0;
    counter = 0;
    dryCopy.setSize (std::max (1, numOutputChannels), std::max (1, maxBlockSize));
    dryCopy.clear();
    coef = (float) (1.0 - std::exp (-1.0 / (0.15 * sampleRate)));
    gain = target = 1.0f;
    gainDb.store (0.0f);
}

void LoudnessMatch::copyDry (const juce::AudioBuffer<float>& mainInput)
{
    const auto channels = mainInput.getNumChannels();
    const auto samples = mainInput.getNumSamples();
    dryCopy.setSize (channels, samples, false, false, true);

    for (int c = 0; c < channels; ++c)
        dryCopy.copyFrom (c, 0, mainInput, c, 0, samples);
}

void LoudnessMatch::process (juce::AudioBuffer<float>& output, int numSamples, bool enabled) noexcept
{
    // At rest and switched off, nothing is measured. The window starts afresh when matching is
    // switched on again: both means divide by the same window, so one part filled gives the ratio
    // of what it holds.
    if (! inUse (enabled))
    {
        if (! windowCleared)
            clearHistory();
        windowCleared = true;
        counter = (counter + std::max (0, numSamples)) % 32;
        publishGain();
        return;
    }
    windowCleared = false;

    const auto channels = std::min ({ dryCopy.getNumChannels(), output.getNumChannels(), maxChannels });
    const auto length = std::min (dryCopy.getNumSamples(), numSamples);
    const auto window = dryPower.size();

    if (channels > 0 && window > 0)
    {
        const auto scale = 1.0f / (float) channels;

        // The channel pointers once per block, not per sample.
        std::array<const float*, maxChannels> dry {};
        std::array<float*, maxChannels> out {};
        for (int c = 0; c < channels; ++c)
        {
            dry[(size_t) c] = dryCopy.getReadPointer (c);
            out[(size_t) c] = output.getWritePointer (c);
        }

        constexpr int chunk = 256;
        std::array<float, chunk> dryNow, wetNow, gains;
        for (int start = 0; start < length; start += chunk)
        {
            const auto n = std::min (chunk, length - start);

            // Each sample's power, mean over the channels.
            std::fill (dryNow.begin(), dryNow.begin() + n, 0.0f);
            std::fill (wetNow.begin(), wetNow.begin() + n, 0.0f);
            for (int c = 0; c < channels; ++c)
            {
                const auto* x = dry[(size_t) c] + start;
                const auto* y = out[(size_t) c] + start;
                for (int i = 0; i < n; ++i)
                {
                    dryNow[(size_t) i] += x[i] * x[i];
                    wetNow[(size_t) i] += y[i] * y[i];
                }
            }

            // Switched off with the gain at rest on 1, nothing glides and nothing is scaled.
            const auto atRest = ! enabled && juce::exactlyEqual (gain, 1.0f) && juce::exactlyEqual (target, 1.0f);

            // Runs that end where the window wraps or the 32-sample count comes round, so each
            // sample's step is a plain update of the window and its sums.
            for (int i = 0; i < n;)
            {
                const auto run = std::min ({ n - i, (int) (window - index), 32 - counter });
                auto* dryAt = dryPower.data() + index;
                auto* wetAt = wetPower.data() + index;
                for (int j = 0; j < run; ++j)
                {
                    const auto d = dryNow[(size_t) (i + j)] * scale;
                    const auto w = wetNow[(size_t) (i + j)] * scale;
                    sums[0] += (double) d - (double) dryAt[j];
                    sums[1] += (double) w - (double) wetAt[j];
                    dryAt[j] = d;
                    wetAt[j] = w;
                }
                index = index + (size_t) run < window ? index + (size_t) run : 0;

                // The last sample of a run that completes the count sets a new target first.
                const auto countDone = counter + run == 32;
                counter = countDone ? 0 : counter + run;
                const auto glideBefore = countDone ? run - 1 : run;

                if (! atRest)
                    for (int j = 0; j < glideBefore; ++j)
                        gains[(size_t) (i + j)] = gain += (target - gain) * coef;

                if (countDone)
                {
                    if (enabled)
                    {
                        const auto dryMean = std::max (sums[0], 0.0) / (double) window;
                        const auto wetMean = std::max (sums[1], 0.0) / (double) window;

                        if (dryMean >= 1e-7 && wetMean >= 1e-7)
                            target = juce::jlimit (0.25118864f, 3.981072f, (float) std::sqrt (dryMean / wetMean));
                    }
                    else
                    {
                        target = 1.0f;
                    }

                    if (! atRest)
                        gains[(size_t) (i + run - 1)] = gain += (target - gain) * coef;
                }
                i += run;
            }

            if (! atRest)
                for (int c = 0; c < channels; ++c)
                    for (int i = 0; i < n; ++i)
                        out[(size_t) c][start + i] *= gains[(size_t) i];
        }
    }

    // Switched off, the glide back to 1 would stall a hair short of it in float; the last hair
    // (under 0.01 dB) is taken at once, so the gain comes to rest on exactly 1.
    if (! enabled && std::abs (target - gain) < 1.0e-3f)
        gain = target;
    publishGain();
}

void LoudnessMatch::publishGain() noexcept
{
    // Read by the editor's timer only; no other store depends on it.
    gainDb.store (gain > 0.0f ? std::max (-100.0f, 20.0f * std::log10 (gain)) : -100.0f, std::memory_order_relaxed);
}

void LoudnessMatch::clearHistory() noexcept
{
    std::fill (dryPower.begin(), dryPower.end(), 0.0f);
    std::fill (wetPower.begin(), wetPower.end(), 0.0f);
    sums[0] = sums[1] = 0.0;
}

void LoudnessMatch::processSilent (juce::AudioBuffer<float>& output, int numSamples, bool enabled) noexcept
{
    const auto channels = std::min (dryCopy.getNumChannels(), output.getNumChannels());
    const auto length = std::min (dryCopy.getNumSamples(), numSamples);
    const auto window = dryPower.size();

    if (channels > 0 && window > 0 && length > 0)
    {
        // An empty window never moves the target while matching; switched off, it returns to 1.
        index = (index + (size_t) length) % window;
        const auto settled = juce::exactlyEqual (gain + (target - gain) * coef, gain) && (enabled || juce::exactlyEqual (target, 1.0f));

        if (settled)
        {
            counter = (counter + length) % 32;
            if (! juce::exactlyEqual (gain, 1.0f))
                for (int c = 0; c < channels; ++c)
                    juce::FloatVectorOperations::multiply (output.getWritePointer (c), gain, length);
        }
        else
        {
            for (int n = 0; n < length; ++n)
            {
                if (counter < 31)
                {
                    ++counter;
                }
                else
                {
                    counter = 0;
                    if (! enabled)
                        target = 1.0f;
                }

                gain += (target - gain) * coef;

                for (int c = 0; c < channels; ++c)
                    output.getWritePointer (c)[n] *= gain;
            }
        }
    }

    // Switched off, the glide back to 1 would stall a hair short of it in float; the last hair
    // (under 0.01 dB) is taken at once, so the gain comes to rest on exactly 1.
    if (! enabled && std::abs (target - gain) < 1.0e-3f)
        gain = target;
    publishGain();
}
