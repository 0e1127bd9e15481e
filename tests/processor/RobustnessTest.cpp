/*
 * Renders an impulse and a short anti-phase noise burst, followed by silence, through a fresh
 * processor. The render runs in fixed or randomly varying block sizes, and render() folds every
 * output sample into one Render result. The tests sweep every mode and colour at full mix, and
 * then every rate and block size, each with a different mode, freeze mode and modulation. Each
 * case checks that the output stays finite, free of subnormals and bounded.
 */
#include "processor/TestHelpers.h"

#include <gtest/gtest.h>

namespace
{
// Summary of one render: `finite` and `subnormal` are sticky over every output sample, and `peak`
// is the largest absolute value.
struct Render
{
    bool finite = true;
    bool subnormal = false;
    float peak = 0.0f;
};

// An impulse and a short noise burst, then silence, through the processor in blocks of
// `blockSize` (0: a different size each block, never above the announced 512).
Render render (MirravaneProcessor& p, double rate, int blockSize, double seconds)
{
    // A block size of 0 announces 512, so the random block sizes below never exceed what
    // prepareToPlay was told.
    const auto announced = blockSize > 0 ? blockSize : 512;
    p.prepareToPlay (rate, announced);
    juce::AudioBuffer<float> buffer (2, announced);
    juce::MidiBuffer midi;
    juce::Random random (3);
    Render result;

    // The loop does not trim the last block, so slightly more than `seconds` may be rendered when
    // the block size does not divide the total.
    const auto total = (juce::int64) (seconds * rate);
    for (juce::int64 pos = 0; pos < total;)
    {
        const auto n = blockSize > 0 ? blockSize : 1 + random.nextInt (announced);
        buffer.setSize (2, n, false, false, true);
        for (int i = 0; i < n; ++i)
        {
            const auto t = pos + i;
            // Sample 0 is a full-scale impulse. Then comes noise in ±0.15 up to 0.05 s, which is
            // 2400 samples at 48 kHz, and zeros after that.
            const auto x = t == 0 ? 1.0f : (t < (juce::int64) (0.05 * rate) ? 0.3f * (random.nextFloat() - 0.5f) : 0.0f);
            buffer.setSample (0, i, x);
            // The right channel is the negation of the left, so the input is in anti-phase.
            buffer.setSample (1, i, -x);
        }
        p.processBlock (buffer, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
            {
                const auto y = buffer.getSample (c, i);
                result.finite = result.finite && std::isfinite (y);
                result.subnormal = result.subnormal || std::fpclassify (y) == FP_SUBNORMAL;
                result.peak = std::max (result.peak, std::abs (y));
            }
        pos += n;
    }
    return result;
}
} // namespace

TEST (Robustness, EveryModeAndEraGivesAFiniteTailWithoutSubnormals)
{
    for (int mode = 0; mode < ReverbEngine::numModes; ++mode)
        for (int colour = 0; colour < ReverbEngine::numColours; ++colour)
        {
            MirravaneProcessor p;
            test::set (p, "mode", (float) mode);
            test::set (p, "colour", (float) colour);
            test::set (p, "mix", 100.0f);
            const auto r = render (p, 48000.0, 512, 2.0);
            EXPECT_TRUE (r.finite) << ReverbEngine::modeNames[mode] << " " << ReverbEngine::colourNames[colour];
            EXPECT_FALSE (r.subnormal) << ReverbEngine::modeNames[mode] << " " << ReverbEngine::colourNames[colour];
            // 1e-3 is -60 dBFS: the wet output must be clearly audible, and it must stay below
            // 4.0.
            EXPECT_GT (r.peak, 1e-3f) << ReverbEngine::modeNames[mode] << " " << ReverbEngine::colourNames[colour];
            EXPECT_LT (r.peak, 4.0f) << ReverbEngine::modeNames[mode] << " " << ReverbEngine::colourNames[colour];
        }
}

TEST (Robustness, EveryBlockSizeAndRate)
{
    // Three rates times five block sizes give fifteen variants, numbered 0 to 14. The variant
    // number picks the mode as variant % numModes and the freeze mode as variant % 3.
    int variant = 0;
    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
        for (const auto blockSize : { 1, 31, 512, 4096, 0 })
        {
            MirravaneProcessor p;
            test::set (p, "mode", (float) (variant % ReverbEngine::numModes));
            test::set (p, "freezeMode", (float) (variant % 3));
            test::set (p, "tailEqGain", -9.0f);
            test::set (p, "mod1Source", 1.0f);
            test::set (p, "mod1Target", 1.0f);
            test::set (p, "mod1Depth", 80.0f);
            ++variant;
            const auto r = render (p, rate, blockSize, 1.0);
            EXPECT_TRUE (r.finite) << rate << " Hz, block " << blockSize;
            EXPECT_FALSE (r.subnormal) << rate << " Hz, block " << blockSize;
            EXPECT_LT (r.peak, 4.0f) << rate << " Hz, block " << blockSize;
        }
}
