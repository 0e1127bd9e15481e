#pragma once

#include "dsp/CoarseEnvelope.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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
    float gain (float amount) const noexcept { return gainAt (envelope, amount); }

    // The duck gain at a given envelope: 1 at amount 0, down to -40 dB as the envelope reaches 0.25.
    static float gainAt (float envelopeValue, float amount) noexcept
    {
        const auto depth = std::min (4.0f * envelopeValue, 1.0f);
        return decibelsToGain (depth * (-40.0f * std::max (amount, 0.0f)));
    }

    // Gains for a run of envelopes and amounts: a straight loop the compiler vectorises.
    static void gainsAt (const float* envelopes, const float* amounts, float* gains, int numSamples) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
            gains[i] = gainAt (envelopes[i], amounts[i]);
    }

    // 10^(dB/20) for dB in [-40, 0] (anything from about -700 to 700 works), to within 4e-7 (a few
    // float steps): 2^t split into a whole power, written straight into the exponent, and a
    // remainder within half an octave, whose power a short series gives. Plain arithmetic, so a
    // loop of it vectorises, where the library's pow is one call per sample. 0 dB gives exactly 1.
    static float decibelsToGain (float dB) noexcept
    {
        const auto t = dB * 0.166096404744368f;                       // log2 (10) / 20
        const auto whole = (int) (t + 256.5f) - 256;                  // nearest, for t above -256
        const auto r = (t - (float) whole) * 0.693147180559945f;      // in [-ln 2 / 2, ln 2 / 2]
        const auto series = 1.0f + r * (1.0f + r * (0.5f + r * (1.0f / 6.0f + r * (1.0f / 24.0f + r * (1.0f / 120.0f + r * (1.0f / 720.0f))))));
        const auto scaleBits = (unsigned) (whole + 127) << 23;
        float scale;
        std::memcpy (&scale, &scaleBits, sizeof (scale));
        return series * scale;
    }

    double sampleRate = 44100.0;
    float envelope = 0.0f;
    float attack = 0.0f, release = 0.0f;
    CoarseEnvelope coarse;
};
