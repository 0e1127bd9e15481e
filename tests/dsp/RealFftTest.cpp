#include "dsp/RealFft.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <vector>

// The half-size transforms must give the framework's real-only numbers.
TEST (RealFft, MatchesTheFrameworkRealTransforms)
{
    for (const auto order : { 3, 8, 11 })
    {
        const auto n = 1 << order;
        juce::dsp::FFT reference (order);
        RealFft ours (order);
        juce::Random random (order);

        std::vector<float> a ((size_t) (2 * n)), b ((size_t) (2 * n));
        for (int i = 0; i < n; ++i)
            a[(size_t) i] = b[(size_t) i] = random.nextFloat() * 2.0f - 1.0f;

        reference.performFrequencyOnlyForwardTransform (a.data(), true);
        ours.magnitudes (b.data());
        for (int i = 0; i < 2 * n; ++i)
            ASSERT_NEAR (b[(size_t) i], a[(size_t) i], 1e-5f * (float) n) << "order " << order << ", bin " << i;

        // A random spectrum, with imaginary parts at DC and Nyquist that a real signal cannot carry.
        for (int i = 0; i < n + 2; ++i)
            a[(size_t) i] = b[(size_t) i] = random.nextFloat() * 2.0f - 1.0f;
        std::fill (a.begin() + n + 2, a.end(), 0.0f);
        std::fill (b.begin() + n + 2, b.end(), 0.0f);

        reference.performRealOnlyInverseTransform (a.data());
        for (const auto baseline : { false, true })
        {
            ours.setBaselineOnly (baseline);
            auto c = b;
            ours.inverse (c.data());
            for (int i = 0; i < n; ++i)
                ASSERT_NEAR (c[(size_t) i], a[(size_t) i], 1e-6f) << "order " << order << ", sample " << i << (baseline ? ", baseline" : "");
        }
    }
}

// The half-size complex transform, in both builds, against the framework's complex FFT: forward,
// and inverse (which the framework scales by 1/N and ours leaves unscaled), at every size from 1
// to 4096 points, where the lane-wise stages and the small-size path both run.
TEST (SplitFft, MatchesTheFrameworkComplexTransformInBothBuilds)
{
    for (int order = 0; order <= 12; ++order)
    {
        const auto n = 1 << order;
        juce::dsp::FFT reference (order);
        juce::Random random (100 + order);

        std::vector<juce::dsp::Complex<float>> input ((size_t) n), expected ((size_t) n);
        for (auto& x : input)
            x = { random.nextFloat() * 2.0f - 1.0f, random.nextFloat() * 2.0f - 1.0f };

        for (const auto inverse : { false, true })
        {
            reference.perform (input.data(), expected.data(), inverse);
            const auto scale = inverse ? (float) n : 1.0f;

            for (const auto baseline : { true, false })
            {
                SplitFft ours (order);
                ours.baselineOnly = baseline;
                std::vector<float> re ((size_t) n), im ((size_t) n);
                for (int i = 0; i < n; ++i)
                {
                    re[(size_t) i] = input[(size_t) i].real();
                    im[(size_t) i] = input[(size_t) i].imag();
                }

                ours.perform (re.data(), im.data(), inverse);
                for (int i = 0; i < n; ++i)
                {
                    ASSERT_NEAR (re[(size_t) i], expected[(size_t) i].real() * scale, 2e-6f * (float) n) << "order " << order << ", bin " << i;
                    ASSERT_NEAR (im[(size_t) i], expected[(size_t) i].imag() * scale, 2e-6f * (float) n) << "order " << order << ", bin " << i;
                }
            }
        }
    }
}
