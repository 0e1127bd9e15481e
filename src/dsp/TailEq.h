#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "dsp/RoundedRamp.h"

// A peaking cut on the wet signal. Frequency and depth glide to new settings over 20 ms (with
// rounded corners), with the
// filter brought to them every 16 samples on the way. The filter is a state-variable bell (the
// RBJ peaking response, Q 1.8): its state holds signal levels rather than products of old
// coefficients, so moving the cut under a loud signal never bursts. Near 0 dB the filters do
// not run; at 0 dB the bell passes its input unchanged whatever its state, so stopping is seamless.
struct TailEq
{
    // One channel of the bell.
    struct Bell
    {
        float s1 = 0.0f, s2 = 0.0f;
        void reset() noexcept { s1 = s2 = 0.0f; }
    };

    void prepare (double sampleRate) noexcept;
    void process (float* left, float* right, int numSamples, float frequency, float gainDb) noexcept;

    // process() for a silent wet signal while the filters hold silence (reset them when such a
    // stretch begins): the settings glide on, nothing is filtered.
    void idle (int numSamples, float frequency, float gainDb) noexcept { process (nullptr, nullptr, numSamples, frequency, gainDb); }

    static constexpr int refreshInterval = 16;
    static constexpr double q = 1.8;

    Bell filters[2];
    double sampleRate = 44100.0;
    RoundedRamp logFrequency, gain;                 // log2 Hz, dB
    float cachedFrequency = -1.0f;                 // < 0: no setting seen since prepare
    float cachedGain = 0.0f;
    bool running = false;

private:
    void refreshCoefficients() noexcept;
    float appliedFrequency = -1.0f, appliedGain = 1.0f;
    float a1 = 1.0f, a2 = 0.0f, a3 = 0.0f, m1 = 0.0f; // the bell's coefficients
};
