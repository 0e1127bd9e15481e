#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>

// juce::dsp::IIR::Filter's per-sample step (transposed direct form II, same operations in the same
// order, so the same numbers), inline. The coefficients still come from and are normalised by the
// framework's Coefficients; they are read once when set rather than on every sample.
class InlineFilter
{
public:
    template <size_t numValues>
    void setCoefficients (const std::array<float, numValues>& values) noexcept
    {
        coefficients = values;
        const auto newOrder = (int) coefficients.getFilterOrder();
        const auto* raw = coefficients.getRawCoefficients();
        for (int i = 0; i < 2 * newOrder + 1 && i < 5; ++i)
            c[(size_t) i] = raw[i];

        if (newOrder != order)
            reset();
        order = newOrder;
    }

    void reset() noexcept { s0 = s1 = 0.0f; }

    float processSample (float x) noexcept
    {
        const auto y = c[0] * x + s0;
        if (order == 2)
        {
            s0 = c[1] * x - c[3] * y + s1;
            s1 = c[2] * x - c[4] * y;
        }
        else if (order == 1)
        {
            s0 = c[1] * x - c[2] * y;
        }
        return y;
    }

    // processSample() over a run of samples in place, with the state held in registers meanwhile.
    void process (float* data, int numSamples) noexcept
    {
        auto z0 = s0, z1 = s1;
        if (order == 2)
        {
            const auto b0 = c[0], b1 = c[1], b2 = c[2], a1 = c[3], a2 = c[4];
            for (int i = 0; i < numSamples; ++i)
            {
                const auto x = data[i];
                const auto y = b0 * x + z0;
                z0 = b1 * x - a1 * y + z1;
                z1 = b2 * x - a2 * y;
                data[i] = y;
            }
        }
        else if (order == 1)
        {
            const auto b0 = c[0], b1 = c[1], a1 = c[2];
            for (int i = 0; i < numSamples; ++i)
            {
                const auto x = data[i];
                const auto y = b0 * x + z0;
                z0 = b1 * x - a1 * y;
                data[i] = y;
            }
        }
        else
        {
            for (int i = 0; i < numSamples; ++i)
                data[i] = c[0] * data[i] + z0;
        }
        s0 = z0;
        s1 = z1;
    }

private:
    juce::dsp::IIR::Coefficients<float> coefficients;
    std::array<float, 5> c { 1.0f, 0.0f, 0.0f, 0.0f, 0.0f };
    int order = 0;
    float s0 = 0.0f, s1 = 0.0f;
};
