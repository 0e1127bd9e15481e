#pragma once

#include <juce_dsp/juce_dsp.h>

// A peaking cut on the wet signal. Frequency and depth glide to new settings over 20 ms, with the
// coefficients refreshed every 16 samples on the way: a jump of a low, deep cut would otherwise
// throw the filters' state far off and ring out loudly. Near 0 dB the filters do not run; they
// start again from silence so nothing stale is played back.
struct TailEq
{
    TailEq();

    void prepare (double sampleRate) noexcept;
    void process (float* left, float* right, int numSamples, float frequency, float gainDb) noexcept;

    // process() for a silent wet signal while the filters hold silence (reset them when such a
    // stretch begins): the settings glide on, nothing is filtered.
    void idle (int numSamples, float frequency, float gainDb) noexcept { process (nullptr, nullptr, numSamples, frequency, gainDb); }

    static constexpr int refreshInterval = 16;

    juce::dsp::IIR::Filter<float> filters[2];
    double sampleRate = 44100.0;
    juce::SmoothedValue<float> logFrequency, gain; // log2 Hz, dB
    float cachedFrequency = -1.0f;                 // < 0: no setting seen since prepare
    float cachedGain = 0.0f;
    bool running = false;

private:
    void refreshCoefficients() noexcept;
    float appliedFrequency = -1.0f, appliedGain = 1.0f;
};
