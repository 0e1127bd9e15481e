#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

// A linear ramp whose corners are rounded by a short one-pole after it: a gain that moves along
// it sets off and arrives without a kink, which a plain ramp puts into the signal it scales.
// The value lands exactly on the target once the ramp has arrived.
struct RoundedRamp
{
    void reset (double sampleRate, double rampSeconds, double cornerSeconds) noexcept
    {
        ramp.reset ((int) std::floor (rampSeconds * sampleRate));
        coefficient = (float) (1.0 - std::exp (-1.0 / (cornerSeconds * sampleRate)));
    }

    void setCurrentAndTargetValue (float v) noexcept
    {
        ramp.setCurrentAndTargetValue (v);
        value = v;
    }

    void setTargetValue (float v) noexcept { ramp.setTargetValue (v); }
    float getTargetValue() const noexcept { return ramp.getTargetValue(); }
    float getCurrentValue() const noexcept { return value; }
    bool isSmoothing() const noexcept { return ramp.isSmoothing() || ! juce::exactlyEqual (value, ramp.getCurrentValue()); }

    float getNextValue() noexcept
    {
        const auto r = ramp.getNextValue();
        const auto gap = r - value;
        const auto next = value + gap * coefficient;
        // Within 1e-4 of the ramp the rest is too small to hear: land on it, so that a ramp to 0
        // or 1 ends exactly there, soon. The gap that would be left is worked out beside the step,
        // not from its result: one sample waits on the last by three operations, not seven.
        const auto left = gap - gap * coefficient;
        value = std::abs (left) < 1.0e-4f ? r : next;
        return value;
    }

    // The next `n` values, as n calls of getNextValue() give them. Where the value sits on the
    // ramp and each step leaves the corner closed (a ramp that a slow route moves at every control
    // tick), the value is the ramp's own: only the ramp's steps then wait on one another, not
    // the one-pole's three operations on each last value.
    void fill (float* out, int n) noexcept
    {
        for (int i = 0; i < n;)
        {
            if (! juce::exactlyEqual (value, ramp.getCurrentValue()))
            {
                out[i++] = getNextValue();
                continue;
            }

            for (; i < n; ++i)
            {
                const auto last = value;
                const auto r = ramp.getNextValue();
                const auto gap = r - last;
                if (! (std::abs (gap - gap * coefficient) < 1.0e-4f))
                {
                    value = last + gap * coefficient; // the corner opens: as getNextValue() from here
                    out[i++] = value;
                    break;
                }
                value = r;
                out[i] = r;
            }
        }
    }

    juce::SmoothedValue<float> ramp;
    float value = 0.0f;
    float coefficient = 1.0f;
};
