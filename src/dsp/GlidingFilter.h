#pragma once

#include "dsp/InlineFilter.h"
#include "dsp/StereoSvf.h"

#include <array>

// A stereo low-pass or high-pass whose cut-off may glide. At rest it runs the framework's
// coefficients in the transposed direct form (so a setting at rest sounds exactly as it always
// has); while the cut-off moves it runs the same response in the trapezoidal forms, whose state
// stays meaningful under moving coefficients. At each change of form the running state is carried
// over exactly: both forms are two-state (or one-state) systems with the same response, so the
// state that gives the same free response is found from the first outputs without input.
class GlidingFilter
{
public:
    enum class Kind { lowPass, highPass, firstOrderLowPass };

    explicit GlidingFilter (Kind k) : kind (k) {}

    // `moving`: the cut-off is on its way somewhere (trapezoidal form); otherwise it has arrived.
    void setCutoff (double frequency, double sampleRate, bool moving) noexcept
    {
        // Nothing new (a control tick where something else moved): the coefficients stand.
        if (juce::exactlyEqual (frequency, lastFrequency) && juce::exactlyEqual (sampleRate, lastSampleRate) && moving == trapezoidal)
            return;
        lastSampleRate = sampleRate;

        if (moving)
        {
            if (! trapezoidal && lastFrequency > 0.0)
            {
                setTrapezoidal (lastFrequency, sampleRate);
                fromDirectForm();
            }
            trapezoidal = true;
            setTrapezoidal (frequency, sampleRate);
        }
        else
        {
            setDirectForm (frequency, sampleRate);
            if (trapezoidal)
            {
                setTrapezoidal (frequency, sampleRate);
                toDirectForm();
            }
            trapezoidal = false;
        }
        lastFrequency = frequency;
    }

    void reset() noexcept
    {
        for (auto& f : direct)
            f.reset();
        svf.reset();
        onePole.reset();
    }

    // (Always inlined: the engine's two builds of the sample loop each want their own copy.)
    __attribute__ ((always_inline)) void process (float* left, float* right, int numSamples) noexcept
    {
        if (! trapezoidal)
            InlineFilter::process<2> ({ &direct[0], &direct[1] }, { left, right }, numSamples);
        else if (kind == Kind::lowPass)
            svf.process<StereoSvf::Kind::lowPass> (left, right, numSamples);
        else if (kind == Kind::highPass)
            svf.process<StereoSvf::Kind::highPass> (left, right, numSamples);
        else
            onePole.process (left, right, numSamples);
    }

    // `first` then `second` on both channels. At rest both run in one loop, where their
    // recursions wait on each other less than in two.
    __attribute__ ((always_inline)) static void processInSeries (GlidingFilter& first, GlidingFilter& second, float* left, float* right,
                                                                 int numSamples) noexcept
    {
        if (first.trapezoidal || second.trapezoidal)
        {
            first.process (left, right, numSamples);
            second.process (left, right, numSamples);
            return;
        }
        InlineFilter::process<4> ({ &first.direct[0], &second.direct[0], &first.direct[1], &second.direct[1] },
                                  { left, left, right, right }, numSamples);
    }

    // At rest (direct form), both channels as one kernel for a loop that runs the filter a sample
    // at a time among other work; keep() takes its state back.
    bool atRest() const noexcept { return ! trapezoidal; }
    // Gliding, the second-order forms likewise (a gliding first-order filter runs only by itself).
    bool glidingSecondOrder() const noexcept { return trapezoidal && kind != Kind::firstOrderLowPass; }
    __attribute__ ((always_inline)) StereoSvf::Kernel glidingKernel() const noexcept { return svf.kernel(); }
    __attribute__ ((always_inline)) void keep (const StereoSvf::Kernel& k) noexcept { svf.keep (k); }
    // The gliding form's coefficients at this tick, and process() with those of an earlier tick
    // (the filter keeps its own).
    StereoSvf::Coefficients glidingCoefficients() const noexcept { return svf.coefficients(); }
    __attribute__ ((always_inline)) void processAt (const StereoSvf::Coefficients& c, float* left, float* right, int numSamples) noexcept
    {
        const auto own = svf.coefficients();
        svf.setCoefficients (c);
        process (left, right, numSamples);
        svf.setCoefficients (own);
    }
    __attribute__ ((always_inline)) InlineFilter::StereoKernel stereoKernel() const noexcept { return InlineFilter::stereoKernel (direct[0], direct[1]); }
    __attribute__ ((always_inline)) void keep (const InlineFilter::StereoKernel& k) noexcept { InlineFilter::keep (k, direct[0], direct[1]); }

private:
    void setDirectForm (double frequency, double sampleRate) noexcept
    {
        constexpr auto q = 0.70710678f;
        for (auto& f : direct)
        {
            if (kind == Kind::lowPass)
                f.setCoefficients (juce::dsp::IIR::ArrayCoefficients<float>::makeLowPass (sampleRate, (float) frequency, q));
            else if (kind == Kind::highPass)
                f.setCoefficients (juce::dsp::IIR::ArrayCoefficients<float>::makeHighPass (sampleRate, (float) frequency, q));
            else
                f.setCoefficients (juce::dsp::IIR::ArrayCoefficients<float>::makeFirstOrderLowPass (sampleRate, (float) frequency));
        }
    }

    void setTrapezoidal (double frequency, double sampleRate) noexcept
    {
        if (kind == Kind::firstOrderLowPass)
            onePole.setCutoff (frequency, sampleRate);
        else
            svf.setCutoff (frequency, sampleRate);
    }

    // The trapezoidal form's first two outputs with no input, from state (s1, s2).
    std::array<double, 2> freeResponse (double s1, double s2) const noexcept
    {
        const double a1 = svf.a1, a2 = svf.a2, a3 = svf.a3, k = StereoSvf::damping;
        std::array<double, 2> y {};
        for (auto& out : y)
        {
            const auto v3 = -s2;
            const auto v1 = a1 * s1 + a2 * v3;
            const auto v2 = s2 + a2 * s1 + a3 * v3;
            out = kind == Kind::lowPass ? v2 : -k * v1 - v2;
            s1 = 2.0 * v1 - s1;
            s2 = 2.0 * v2 - s2;
        }
        return y;
    }

    // Direct form: y = b0 x + z0; z0 = b1 x − a1 y + z1; z1 = b2 x − a2 y. With no input its first
    // outputs are z0 and z1 − a1 z0.
    void toDirectForm() noexcept
    {
        const float* s1s[] { &svf.s1L, &svf.s1R };
        const float* s2s[] { &svf.s2L, &svf.s2R };
        for (size_t c = 0; c < 2; ++c)
        {
            auto kernel = direct[c].kernel();
            if (kind == Kind::firstOrderLowPass)
            {
                const auto s = c == 0 ? onePole.sL : onePole.sR;
                kernel.z0 = (1.0f - onePole.gain) * s;
                kernel.z1 = 0.0f;
            }
            else
            {
                const auto y = freeResponse (*s1s[c], *s2s[c]);
                kernel.z0 = (float) y[0];
                kernel.z1 = (float) (y[1] + (double) kernel.a1 * y[0]);
            }
            direct[c].keep (kernel);
        }
    }

    void fromDirectForm() noexcept
    {
        float* s1s[] { &svf.s1L, &svf.s1R };
        float* s2s[] { &svf.s2L, &svf.s2R };
        float* poles[] { &onePole.sL, &onePole.sR };
        for (size_t c = 0; c < 2; ++c)
        {
            const auto kernel = direct[c].kernel();
            if (kind == Kind::firstOrderLowPass)
            {
                *poles[c] = kernel.z0 / std::max (1.0e-9f, 1.0f - onePole.gain);
                continue;
            }

            // The state whose free response starts z0, z1 − a1 z0: a 2 × 2 linear system.
            const double y0 = kernel.z0, y1 = (double) kernel.z1 - (double) kernel.a1 * kernel.z0;
            const auto e1 = freeResponse (1.0, 0.0), e2 = freeResponse (0.0, 1.0);
            const auto det = e1[0] * e2[1] - e2[0] * e1[1];
            if (std::abs (det) < 1.0e-30)
            {
                *s1s[c] = *s2s[c] = 0.0f;
                continue;
            }
            *s1s[c] = (float) ((y0 * e2[1] - e2[0] * y1) / det);
            *s2s[c] = (float) ((e1[0] * y1 - y0 * e1[1]) / det);
        }
    }

    Kind kind;
    std::array<InlineFilter, 2> direct;
    StereoSvf svf;
    StereoOnePole onePole;
    bool trapezoidal = false;
    double lastFrequency = -1.0;
    double lastSampleRate = -1.0;
};
