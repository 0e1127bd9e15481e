#pragma once

#include "dsp/CoarseEnvelope.h"

#include <cmath>

// Lowers the wet signal while the detector input is loud: up to -40 dB at full duck, reached when the
// envelope gets to 0.25 (about -12 dBFS). 5 ms attack, release set per block.
struct Ducker
{
    void prepare (double rate) noexcept
    {
        sampleRate = rate;
        envelope = 0.0f;
        attack = (float) std::exp (-1.0 / (0.005 * sampleRate));
        release = (float) std::exp (-1.0 / (0.250 * sampleRate));
        coarse.setCoefficients (attack, release);
    }

    void setReleaseMs (float ms) noexcept
    {
        attack = (float) std::exp (-1.0 / (0.005 * sampleRate));
        release = (float) std::exp (-1.0 / ((double) ms * 0.001 * sampleRate));
        coarse.setCoefficients (attack, release);
    }

    // The envelope's course over a run of detector samples (L + R) / 2 while no duck gain is in use
    // (duck at 0): sixteen samples at a time, so it is in place when ducking starts.
    void followCoarse (const float* left, const float* right, int numSamples) noexcept
    {
        coarse.follow (envelope, numSamples, [left, right] (int i) { return std::abs ((left[i] + right[i]) * 0.5f); });
    }

    // One detector sample in, the duck gain for that sample out.
    float next (float detector, float amount) noexcept
    {
        follow (detector);
        return gain (amount);
    }

    // The envelope's step for one detector sample. Both candidate steps are worked out before the
    // comparison picks one, so a run of samples waits on one multiply and add per sample, not on
    // the comparison as well.
    void follow (float detector) noexcept
    {
        const auto x = std::abs (detector);
        if (std::isfinite (x))
        {
            const auto falling = release * envelope + (1.0f - release) * x;
            const auto rising = attack * envelope + (1.0f - attack) * x;
            envelope = x <= envelope ? falling : rising;
        }
    }

    // The duck gain at the current envelope.
    float gain (float amount) const noexcept
    {
        if (amount <= 0.0f)
            return 1.0f;
        return std::pow (10.0f, std::fmin (4.0f * envelope, 1.0f) * (-40.0f * amount) / 20.0f);
    }

    double sampleRate = 44100.0;
    float envelope = 0.0f;
    float attack = 0.0f, release = 0.0f;
    CoarseEnvelope coarse;
};
