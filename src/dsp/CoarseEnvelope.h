#pragma once

#include "dsp/Lanes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// An attack/release envelope follower's course taken sixteen samples at a time, on their mean
// magnitude: near enough to following every sample wherever nobody hears the envelope sample by
// sample (a ducker at 0, a follower no route reads), and a sixteenth of the work. It keeps the
// envelope where it belongs for the moment it is heard again.
struct CoarseEnvelope
{
    static constexpr int span = 16;

    // The per-sample coefficients (the share of the old value kept at each sample).
    void setCoefficients (float attack, float release) noexcept
    {
        attackPerSample = attack;
        releasePerSample = release;
        attackPerSpan = std::pow (attack, (float) span);
        releasePerSpan = std::pow (release, (float) span);
    }

    // Moves `envelope` over numSamples samples whose magnitudes magnitude (i) gives.
    template <typename Magnitude>
    void follow (float& envelope, int numSamples, Magnitude&& magnitude) const noexcept
    {
        for (int start = 0; start < numSamples; start += span)
        {
            const auto n = std::min (span, numSamples - start);
            float sum = 0.0f;
            if (n == span)
            {
                // The sixteen magnitudes as four vectors, then a short tree: a few vector adds
                // rather than sixteen adds each waiting on the last.
                float m[span];
                for (int j = 0; j < span; ++j)
                    m[j] = magnitude (start + j);
                HalfLanes q[4];
                std::memcpy (q, m, sizeof (m));
                const auto s = (q[0] + q[2]) + (q[1] + q[3]);
                sum = (s[0] + s[2]) + (s[1] + s[3]);
            }
            else
            {
                for (int i = start; i < start + n; ++i)
                    sum += magnitude (i);
            }
            const auto mean = sum / (float) n;
            if (! std::isfinite (mean))
                continue; // a stray NaN must not stick in the envelope

            const auto rising = mean > envelope;
            const auto keep = n == span ? (rising ? attackPerSpan : releasePerSpan)
                                        : std::pow (rising ? attackPerSample : releasePerSample, (float) n);
            envelope = keep * envelope + (1.0f - keep) * mean;
        }
    }

    float attackPerSample = 0.0f, releasePerSample = 0.0f;
    float attackPerSpan = 0.0f, releasePerSpan = 0.0f;
};
