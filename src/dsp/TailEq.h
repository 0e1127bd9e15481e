#pragma once

#include <juce_dsp/juce_dsp.h>

// A peaking cut on the wet signal. New coefficients are computed only when the frequency or the
// gain changes; the filters keep their state across changes, and do not run at all near 0 dB.
struct TailEq
{
    TailEq();

    void prepare (double sampleRate) noexcept;
    void process (float* left, float* right, int numSamples, float frequency, float gainDb) noexcept;

    juce::dsp::IIR::Filter<float> filters[2];
    double sampleRate = 44100.0;
    float cachedFrequency = -1.0f;
    float cachedGain = 0.0f;
};
