#pragma once

#include "dsp/Lanes.h"

#include <juce_dsp/juce_dsp.h>

#include <array>

// juce::dsp::IIR::Filter's per-sample step (transposed direct form II, the same operations in the
// same order, so the same numbers), inline. The coefficients still come from and are normalised by the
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

    // The coefficients and state as plain values, for loops that keep them in registers. A first
    // order filter runs as a second order one whose extra coefficients are zero: the extra terms
    // are zeros, which change no sum, so the numbers stay the framework's. `Value` is a float, or
    // a vector of them for filters side by side, each lane taking exactly the float's steps.
    template <typename Value>
    struct BasicKernel
    {
        Value b0, b1, b2, a1, a2;
        Value z0, z1;

        __attribute__ ((always_inline)) Value step (Value x) noexcept
        {
            // This form's rounding noise, at a low cut-off, rises far above a float's own (poles
            // near 1 raise it by their gain): each product is rounded on its own, as in the
            // framework's filter, so that a build with fused multiply-adds gives the same numbers.
            const auto y = roundedApart (b0 * x) + z0;
            z0 = roundedApart (b1 * x) - roundedApart (a1 * y) + z1;
            z1 = roundedApart (b2 * x) - roundedApart (a2 * y);
            return y;
        }
    };
    using Kernel = BasicKernel<float>;

    // Both channels' kernels side by side, one lane each (the last two lanes idle at zero).
    using Pair = HalfLanes;
    using PairMask = int __attribute__ ((vector_size (16))); // lane choices for __builtin_shuffle
    using StereoKernel = BasicKernel<Pair>;

    // Two stereo kernels in one: `first` in lanes 0 and 1, `second` in lanes 2 and 3, so that two
    // filters on different signals take one step together; split() hands their states back.
    __attribute__ ((always_inline)) static StereoKernel joined (const StereoKernel& first, const StereoKernel& second) noexcept
    {
        const auto join = [] (Pair a, Pair b) noexcept { return __builtin_shuffle (a, b, PairMask { 0, 1, 4, 5 }); };
        return { join (first.b0, second.b0), join (first.b1, second.b1), join (first.b2, second.b2), join (first.a1, second.a1),
                 join (first.a2, second.a2), join (first.z0, second.z0), join (first.z1, second.z1) };
    }

    __attribute__ ((always_inline)) static void split (const StereoKernel& both, StereoKernel& first, StereoKernel& second) noexcept
    {
        first.z0 = Pair { both.z0[0], both.z0[1] };
        first.z1 = Pair { both.z1[0], both.z1[1] };
        second.z0 = Pair { both.z0[2], both.z0[3] };
        second.z1 = Pair { both.z1[2], both.z1[3] };
    }

    __attribute__ ((always_inline)) static StereoKernel stereoKernel (const InlineFilter& left, const InlineFilter& right) noexcept
    {
        const auto l = left.kernel(), r = right.kernel();
        return { Pair { l.b0, r.b0 }, Pair { l.b1, r.b1 }, Pair { l.b2, r.b2 }, Pair { l.a1, r.a1 },
                 Pair { l.a2, r.a2 }, Pair { l.z0, r.z0 }, Pair { l.z1, r.z1 } };
    }

    __attribute__ ((always_inline)) static void keep (const StereoKernel& k, InlineFilter& left, InlineFilter& right) noexcept
    {
        left.s0 = k.z0[0];
        left.s1 = k.z1[0];
        right.s0 = k.z0[1];
        right.s1 = k.z1[1];
    }

    Kernel kernel() const noexcept
    {
        if (order == 2)
            return { c[0], c[1], c[2], c[3], c[4], s0, s1 };
        if (order == 1)
            return { c[0], c[1], 0.0f, c[2], 0.0f, s0, s1 };
        return { c[0], 0.0f, 0.0f, 0.0f, 0.0f, s0, s1 };
    }

    void keep (const Kernel& k) noexcept
    {
        s0 = k.z0;
        s1 = k.z1;
    }

    float processSample (float x) noexcept
    {
        auto k = kernel();
        const auto y = k.step (x);
        keep (k);
        return y;
    }

    // Runs filter k over data[k] in place, all in one loop, in the order given (so a filter listed
    // after another on the same data follows it). Each filter's recursion waits on its previous
    // sample; in one loop the filters' waits overlap instead of adding up.
    template <size_t num>
    static void process (const std::array<InlineFilter*, num>& filters, const std::array<float*, num>& data, int numSamples) noexcept
    {
        std::array<Kernel, num> kernels;
        for (size_t k = 0; k < num; ++k)
            kernels[k] = filters[k]->kernel();

        for (int i = 0; i < numSamples; ++i)
            for (size_t k = 0; k < num; ++k)
                data[k][i] = kernels[k].step (data[k][i]);

        for (size_t k = 0; k < num; ++k)
            filters[k]->keep (kernels[k]);
    }

private:
    juce::dsp::IIR::Coefficients<float> coefficients;
    std::array<float, 5> c { 1.0f, 0.0f, 0.0f, 0.0f, 0.0f };
    int order = 0;
    float s0 = 0.0f, s1 = 0.0f;
};
