#include "dsp/TailEq.h"

#include <cmath>

TailEq::TailEq()
{
    for (auto& filter : filters)
        filter.coefficients = new juce::dsp::IIR::Coefficients<float> (1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
}

void TailEq::prepare (double rate) noexcept
{
    sampleRate = rate;
    for (auto& filter : filters)
        filter.reset();
    logFrequency.reset (rate, 0.02);
    gain.reset (rate, 0.02);
    cachedFrequency = -1.0f;
    appliedFrequency = -1.0f;
    running = false;
}

void TailEq::refreshCoefficients() noexcept
{
    const auto frequency = std::exp2 (logFrequency.getCurrentValue());
    const auto gainDb = gain.getCurrentValue();
    if (juce::exactlyEqual (frequency, appliedFrequency) && juce::exactlyEqual (gainDb, appliedGain))
        return;

    appliedFrequency = frequency;
    appliedGain = gainDb;
    const auto factor = gainDb > -100.0f ? juce::Decibels::decibelsToGain (gainDb, -1000.0f) : 0.0f;
    const auto nyquistSafe = juce::jlimit (2.0f, (float) sampleRate * 0.49f, frequency);
    const auto coefficients = juce::dsp::IIR::ArrayCoefficients<float>::makePeakFilter (
        sampleRate, nyquistSafe, 1.8f, juce::jmax (factor, 1.0e-15f));
    for (auto& filter : filters)
        *filter.coefficients = coefficients;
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
    if (! gliding && gain.getCurrentValue() >= -0.05f)
    {
        running = false;
        return;
    }

    if (! running)
    {
        for (auto& filter : filters)
            filter.reset();
        running = true;
    }

    for (int start = 0; start < numSamples; start += refreshInterval)
    {
        const auto length = std::min (refreshInterval, numSamples - start);
        if (logFrequency.isSmoothing() || gain.isSmoothing())
        {
            logFrequency.skip (length);
            gain.skip (length);
        }
        refreshCoefficients();

        if (left == nullptr)
            continue;

        for (int n = start; n < start + length; ++n)
        {
            left[n] = filters[0].processSample (left[n]);
            right[n] = filters[1].processSample (right[n]);
        }
    }
}
