/*
 * Checks two filter paths against references, bit for bit. InlineFilter gets the same seeded noise
 * as the framework's IIR::Filter, and its coefficients are swapped halfway without a reset, so the
 * state carried across the swap must match too. StereoSvf's kernel is stepped one sample at a time
 * with left and right in the first two lanes. Its output must equal the same filter's block
 * process while the cut-off changes on every 64-sample block.
 */
#include "dsp/InlineFilter.h"
#include "dsp/StereoSvf.h"

#include <gtest/gtest.h>

// The network's filters must give exactly the framework's numbers.
TEST (InlineFilter, MatchesTheFrameworkFilterSampleForSample)
{
    using Factory = juce::dsp::IIR::ArrayCoefficients<float>;
    const double rate = 48000.0;

    // Generic parameters let both the first-order coefficient arrays and the biquad arrays pass
    // through the same check.
    auto check = [&] (const auto& first, const auto& second, const char* what)
    {
        juce::dsp::IIR::Filter<float> reference;
        reference.coefficients = new juce::dsp::IIR::Coefficients<float> (first);
        reference.reset();
        InlineFilter ours;
        ours.setCoefficients (first);

        juce::Random random (7);
        for (int n = 0; n < 20000; ++n)
        {
            if (n == 10000) // new settings carry the state on, as in the engine's update
            {
                *reference.coefficients = second;
                ours.setCoefficients (second);
            }
            const auto x = random.nextFloat() * 2.0f - 1.0f;
            // Exact equality, with no tolerance: any change in the order of the arithmetic that
            // alters a rounding fails here. The first mismatch returns from this lambda only, so
            // the remaining filter kinds are still checked.
            ASSERT_EQ (ours.processSample (x), reference.processSample (x)) << what << ", sample " << n;
        }
    };

    check (Factory::makeHighPass (rate, 80.0f, 0.7071f), Factory::makeHighPass (rate, 400.0f, 0.7071f), "high-pass");
    check (Factory::makeLowPass (rate, 20000.0f, 0.7071f), Factory::makeLowPass (rate, 3000.0f, 0.7071f), "low-pass");
    check (Factory::makeFirstOrderLowPass (rate, 9000.0f), Factory::makeFirstOrderLowPass (rate, 15000.0f), "first order");
    check (Factory::makePeakFilter (rate, 150.0f, 1.8f, 0.2f), Factory::makePeakFilter (rate, 900.0f, 1.8f, 0.5f), "peak");
}

// A gliding cut-off's filter run a sample at a time inside the network loop takes exactly the
// steps of its own loop, for both kinds, while the cut-off moves.
TEST (StereoSvfKernel, StepsAsTheFilterRunsByItself)
{
    for (const auto kind : { StereoSvf::Kind::lowPass, StereoSvf::Kind::highPass })
    {
        StereoSvf byItself, inLoop;
        juce::Random random (11);
        std::array<float, 64> left {}, right {};
        for (int block = 0; block < 100; ++block)
        {
            // The cut-off rises 5% per block: block 0 is 200 Hz and block 10 is about 326 Hz.
            // Every block therefore sets new coefficients on a running filter.
            const auto cutoff = 200.0 * std::pow (1.05, (double) block);
            byItself.setCutoff (cutoff, 48000.0);
            inLoop.setCutoff (cutoff, 48000.0);
            for (size_t i = 0; i < left.size(); ++i)
            {
                left[i] = random.nextFloat() * 2.0f - 1.0f;
                right[i] = random.nextFloat() * 2.0f - 1.0f;
            }
            // The copies keep the noise so that the kernel loop below reads the same inputs.
            auto expectedLeft = left, expectedRight = right;
            if (kind == StereoSvf::Kind::lowPass)
                byItself.process<StereoSvf::Kind::lowPass> (expectedLeft.data(), expectedRight.data(), (int) left.size());
            else
                byItself.process<StereoSvf::Kind::highPass> (expectedLeft.data(), expectedRight.data(), (int) left.size());

            auto kernel = inLoop.kernel();
            for (size_t i = 0; i < left.size(); ++i)
            {
                // Lanes 2 and 3 carry zeros, and only the first two outputs are compared.
                const auto in = HalfLanes { left[i], right[i], 0.0f, 0.0f };
                const auto out = kind == StereoSvf::Kind::lowPass ? kernel.step<StereoSvf::Kind::lowPass> (in)
                                                                  : kernel.step<StereoSvf::Kind::highPass> (in);
                ASSERT_EQ (out[0], expectedLeft[i]) << "block " << block << ", sample " << i;
                ASSERT_EQ (out[1], expectedRight[i]) << "block " << block << ", sample " << i;
            }
            // The next block's exact match depends on inLoop carrying on from the state this
            // kernel reached.
            inLoop.keep (kernel);
        }
    }
}
