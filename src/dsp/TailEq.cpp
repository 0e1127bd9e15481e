#include "dsp/TailEq.h"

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
    cachedFrequency = -1.0f;
}

void TailEq::process (float* left, float* right, int numSamples, float frequency, float gainDb) noexcept
{
    if (! juce::exactlyEqual (frequency, cachedFrequency) || ! juce::exactlyEqual (gainDb, cachedGain))
    {
        cachedFrequency = frequency;
        cachedGain = gainDb;
        const auto gain = gainDb > -100.0f ? juce::Decibels::decibelsToGain (gainDb, -1000.0f) : 0.0f;
        const auto nyquistSafe = juce::jlimit (2.0f, (float) sampleRate * 0.49f, frequency);
        const auto coefficients = juce::dsp::IIR::ArrayCoefficients<float>::makePeakFilter (
            sampleRate, nyquistSafe, 1.8f, juce::jmax (gain, 1.0e-15f));
        for (auto& filter : filters)
            *filter.coefficients = coefficients;
    }

    if (gainDb >= -0.05f)
        return;

    for (int n = 0; n < numSamples; ++n)
    {
        left[n] = filters[0].processSample (left[n]);
        right[n] = filters[1].processSample (right[n]);
    }
}
