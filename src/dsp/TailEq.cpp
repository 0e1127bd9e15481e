/*
 * Applies a bell filter to two channels whose frequency and gain glide to new settings rather than
 * jumping. process() hands its targets to two RoundedRamp smoothers, the frequency as log2 so a
 * glide moves evenly per octave, and steps them block by block. After each block,
 * refreshCoefficients() turns the current values into state-variable coefficients, and the block's
 * samples move towards these. When the gain rests near 0 dB the filter is skipped, and its state
 * is cleared before it next runs.
 */
#include "dsp/TailEq.h"

#include <array>
#include <cmath>

void TailEq::prepare (double rate) noexcept
{
    sampleRate = rate;
    for (auto& filter : filters)
        filter.reset();
    // These are 20 ms ramps with 3 ms rounded corners. Setting cachedFrequency below zero makes
    // the next process() jump straight to its settings instead of gliding from stale ones.
    logFrequency.reset (rate, 0.02, 0.003);
    gain.reset (rate, 0.02, 0.003);
    cachedFrequency = -1.0f;
    appliedFrequency = -1.0f;
    running = false;
}

void TailEq::refreshCoefficients() noexcept
{
    const auto frequency = std::exp2 (logFrequency.getCurrentValue());
    const auto gainDb = gain.getCurrentValue();
    // Returning early when nothing moved keeps tan and sqrt out of blocks where the smoothers
    // rest.
    if (juce::exactlyEqual (frequency, appliedFrequency) && juce::exactlyEqual (gainDb, appliedGain))
        return;

    appliedFrequency = frequency;
    appliedGain = gainDb;

    // Trapezoidal state-variable bell: y = x + k (A² − 1) · band, with k = 1 / (Q A).
    const auto factor = gainDb > -100.0f ? juce::Decibels::decibelsToGain ((double) gainDb, -1000.0) : 0.0;
    const auto a = std::sqrt (std::max (factor, 1.0e-15));
    // The frequency is held between 2 Hz and 0.49 of the sample rate, so tan stays finite and
    // positive.
    const auto nyquistSafe = juce::jlimit (2.0, sampleRate * 0.49, (double) frequency);
    const auto g = std::tan (juce::MathConstants<double>::pi * nyquistSafe / sampleRate);
    const auto k = 1.0 / (q * a);
    const auto d = 1.0 / (1.0 + g * (g + k));
    a1 = (float) d;
    a2 = (float) (g * d);
    a3 = (float) (g * g * d);
    m1 = (float) (k * (a * a - 1.0));
}

void TailEq::process (float* left, float* right, int numSamples, float frequency, float gainDb) noexcept
{
    const auto logTarget = std::log2 (juce::jmax (frequency, 2.0f));
    if (cachedFrequency < 0.0f)
    {
        logFrequency.setCurrentAndTargetValue (logTarget);
        gain.setCurrentAndTargetValue (gainDb);
    }
    else if (! juce::exactlyEqual (frequency, cachedFrequency) || ! juce::exactlyEqual (gainDb, cachedGain))
    {
        logFrequency.setTargetValue (logTarget);
        gain.setTargetValue (gainDb);
    }
    cachedFrequency = frequency;
    cachedGain = gainDb;

    const auto gliding = logFrequency.isSmoothing() || gain.isSmoothing();
    // A gain of -0.05 dB or above counts as flat, so with nothing gliding the samples pass
    // untouched.
    if (! gliding && gain.getCurrentValue() >= -0.05f)
    {
        running = false;
        return;
    }

    if (! running)
    {
        // State left from before the bypass belongs to audio long gone, so starting from zero
        // avoids a burst.
        for (auto& filter : filters)
            filter.reset();
        running = true;
    }

    for (int start = 0; start < numSamples; start += refreshInterval)
    {
        const auto length = std::min (refreshInterval, numSamples - start);
        if (logFrequency.isSmoothing() || gain.isSmoothing())
        {
            for (int i = 0; i < length; ++i)
            {
                // Only the values at the end of each block are used; the samples in between take
                // interpolated coefficients.
                logFrequency.getNextValue();
                gain.getNextValue();
            }
        }
        // The coefficients step sample by sample from the last refresh's to this one's.
        const std::array<float, 4> before { a1, a2, a3, m1 };
        refreshCoefficients();
        const std::array<float, 4> after { a1, a2, a3, m1 };

        // With no audio, the smoothers and coefficients still advance, so they stay in step with
        // time.
        if (left == nullptr)
            continue;

        for (auto [channel, data] : { std::pair { &filters[0], left }, std::pair { &filters[1], right } })
        {
            auto s1 = channel->s1, s2 = channel->s2;
            const auto moving = before != after;
            for (int n = start; n < start + length; ++n)
            {
                auto c = after;
                if (moving)
                {
                    // t runs from 1/length up to 1, so the block's last sample uses exactly this
                    // refresh's coefficients and the next block starts from them.
                    const auto t = (float) (n - start + 1) / (float) length;
                    for (size_t k = 0; k < c.size(); ++k)
                        c[k] = before[k] + (after[k] - before[k]) * t;
                }
                const auto x = data[n];
                const auto v3 = x - s2;
                const auto v1 = c[0] * s1 + c[1] * v3;
                const auto v2 = s2 + c[1] * s1 + c[2] * v3;
                s1 = 2.0f * v1 - s1;
                s2 = 2.0f * v2 - s2;
                // The band output v1, scaled by m1, is added to the dry input; m1 is zero at 0 dB.
                data[n] = x + c[3] * v1;
            }
            channel->s1 = s1;
            channel->s2 = s2;
        }
    }
}
