#pragma once

#include "dsp/Lanes.h"

#include <cmath>

// A second-order Butterworth low-pass or high-pass for two channels, in the topology-preserving
// state-variable form (trapezoidal integrators). Its response is the bilinear, pre-warped one of
// the framework's makeLowPass / makeHighPass at Q = 1/√2, but its state stays meaningful when the
// cut-off moves: the integrators hold signal levels, not past products of old coefficients, so a
// cut-off that glides or jumps never bursts.
struct StereoSvf
{
    enum class Kind { lowPass, highPass };

    // Cut-off in Hz, held below 0.49 × the sample rate by the caller.
    void setCutoff (double frequency, double sampleRate) noexcept
    {
        constexpr double pi = 3.14159265358979323846;
        const auto g = std::tan (pi * frequency / sampleRate);
        const auto a1d = 1.0 / (1.0 + g * (g + damping));
        a1 = (float) a1d;
        a2 = (float) (g * a1d);
        a3 = (float) (g * g * a1d);
    }

    void reset() noexcept { s1L = s2L = s1R = s2R = 0.0f; }

    // The coefficients setCutoff() works out, to keep and put back.
    struct Coefficients
    {
        float a1 = 1.0f, a2 = 0.0f, a3 = 0.0f;
    };
    Coefficients coefficients() const noexcept { return { a1, a2, a3 }; }
    void setCoefficients (const Coefficients& c) noexcept
    {
        a1 = c.a1;
        a2 = c.a2;
        a3 = c.a3;
    }

    float peakState() const noexcept
    {
        return std::fmax (std::fmax (std::fabs (s1L), std::fabs (s2L)), std::fmax (std::fabs (s1R), std::fabs (s2R)));
    }

    // One sample of one channel (`Value` a float), or of channels side by side (a vector of them,
    // each lane taking exactly the float's steps).
    template <Kind kind, typename Value>
    __attribute__ ((always_inline)) static Value step (Value x, Value& s1, Value& s2, Value a1, Value a2, Value a3) noexcept
    {
        const auto v3 = x - s2;
        const auto v1 = a1 * s1 + a2 * v3;
        const auto v2 = s2 + a2 * s1 + a3 * v3;
        s1 = 2.0f * v1 - s1;
        s2 = 2.0f * v2 - s2;
        if constexpr (kind == Kind::lowPass)
            return v2;
        else
            return x - (float) damping * v1 - v2;
    }

    // Both channels in place.
    template <Kind kind>
    void process (float* left, float* right, int numSamples) noexcept
    {
        auto l1 = s1L, l2 = s2L, r1 = s1R, r2 = s2R;
        for (int i = 0; i < numSamples; ++i)
        {
            left[i] = step<kind> (left[i], l1, l2, a1, a2, a3);
            right[i] = step<kind> (right[i], r1, r2, a1, a2, a3);
        }
        s1L = l1; s2L = l2; s1R = r1; s2R = r2;
    }

    static constexpr double damping = 1.4142135623730951; // 1 / Q

    // Both channels side by side (lanes 0 and 1; the others idle at zero), for a loop that runs the
    // filter a sample at a time among other work. keep() takes the state back.
    struct Kernel
    {
        HalfLanes a1, a2, a3, s1, s2;

        __attribute__ ((always_inline)) void take (const Coefficients& c) noexcept
        {
            a1 = HalfLanes { c.a1, c.a1, c.a1, c.a1 };
            a2 = HalfLanes { c.a2, c.a2, c.a2, c.a2 };
            a3 = HalfLanes { c.a3, c.a3, c.a3, c.a3 };
        }

        template <Kind kind>
        __attribute__ ((always_inline)) HalfLanes step (HalfLanes x) noexcept
        {
            return StereoSvf::step<kind> (x, s1, s2, a1, a2, a3);
        }
    };

    __attribute__ ((always_inline)) Kernel kernel() const noexcept
    {
        return { HalfLanes { a1, a1, a1, a1 }, HalfLanes { a2, a2, a2, a2 }, HalfLanes { a3, a3, a3, a3 },
                 HalfLanes { s1L, s1R, 0.0f, 0.0f }, HalfLanes { s2L, s2R, 0.0f, 0.0f } };
    }

    __attribute__ ((always_inline)) void keep (const Kernel& k) noexcept
    {
        s1L = k.s1[0];
        s1R = k.s1[1];
        s2L = k.s2[0];
        s2R = k.s2[1];
    }

    float a1 = 1.0f, a2 = 0.0f, a3 = 0.0f;
    float s1L = 0.0f, s2L = 0.0f, s1R = 0.0f, s2R = 0.0f;
};

// A first-order low-pass for two channels in the same trapezoidal form: the bilinear, pre-warped
// response of the framework's makeFirstOrderLowPass, with a state that holds the output level, so
// that a moving cut-off does not disturb what passes below it.
struct StereoOnePole
{
    void setCutoff (double frequency, double sampleRate) noexcept
    {
        constexpr double pi = 3.14159265358979323846;
        const auto g = std::tan (pi * frequency / sampleRate);
        gain = (float) (g / (1.0 + g));
    }

    void reset() noexcept { sL = sR = 0.0f; }

    // Both channels in place.
    void process (float* left, float* right, int numSamples) noexcept
    {
        auto l = sL, r = sR;
        for (int i = 0; i < numSamples; ++i)
        {
            const auto vL = (left[i] - l) * gain;
            const auto yL = vL + l;
            l = yL + vL;
            left[i] = yL;

            const auto vR = (right[i] - r) * gain;
            const auto yR = vR + r;
            r = yR + vR;
            right[i] = yR;
        }
        sL = l;
        sR = r;
    }

    float gain = 1.0f;
    float sL = 0.0f, sR = 0.0f;
};
