#include "processor/TestHelpers.h"
#include "presets/Presets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

// Modulation heard in the audio, not only in the published values.
namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 480; // 10 ms
constexpr double twoPi = juce::MathConstants<double>::twoPi;

// Feeds steady decorrelated noise for `seconds`; returns, per block, the RMS of what the processor
// added to its input (output minus input) and the RMS of the output.
struct Trace
{
    std::vector<double> added, output;
};

Trace play (MirravaneProcessor& p, double seconds)
{
    p.prepareToPlay (rate, blockSize);
    juce::Random random (3);
    juce::AudioBuffer<float> buffer (2, blockSize), input (2, blockSize);
    juce::MidiBuffer midi;
    Trace trace;

    for (int block = 0; block < (int) (seconds * rate) / blockSize; ++block)
    {
        for (int c = 0; c < 2; ++c)
            for (int n = 0; n < blockSize; ++n)
                input.setSample (c, n, 0.25f * (2.0f * random.nextFloat() - 1.0f));
        buffer.makeCopyOf (input, true);
        p.processBlock (buffer, midi);

        double added = 0.0, output = 0.0;
        for (int c = 0; c < 2; ++c)
            for (int n = 0; n < blockSize; ++n)
            {
                const auto y = (double) buffer.getSample (c, n);
                added += (y - input.getSample (c, n)) * (y - input.getSample (c, n));
                output += y * y;
            }
        trace.added.push_back (std::sqrt (added / (2 * blockSize)));
        trace.output.push_back (std::sqrt (output / (2 * blockSize)));
    }
    return trace;
}

// Amplitude of the component at `frequency` (Hz) of a per-block series from block `from` on.
std::complex<double> componentAt (const std::vector<double>& series, size_t from, double frequency)
{
    double mean = 0.0;
    for (auto i = from; i < series.size(); ++i)
        mean += series[i];
    mean /= (double) (series.size() - from);

    std::complex<double> sum;
    for (auto i = from; i < series.size(); ++i)
        sum += (series[i] - mean) * std::polar (1.0, -twoPi * frequency * (double) i * blockSize / rate);
    return 2.0 * sum / (double) (series.size() - from);
}

void routeLfoToMix (MirravaneProcessor& p, float depth, float lfoHz)
{
    test::set (p, "mix", 50.0f);
    test::set (p, "decay", 0.5f);
    test::set (p, "lfo1Rate", lfoHz);
    test::set (p, "lfo1Shape", 0.0f);  // sine
    test::set (p, "mod1Source", 1.0f); // LFO 1
    test::set (p, "mod1Target", 0.0f); // Mix
    test::set (p, "mod1Depth", depth);
}
} // namespace

TEST (ModulationAudio, LfoOnMixSwingsTheWetShareAtTheLfoRate)
{
    // Mix 50 %, LFO 1 (sine, 2 Hz) on Mix at +100 %: the mix swings from 0 % to 100 % twice a
    // second, resting at 0 % (the output is then the input, exactly) while the LFO is below −0.5.
    MirravaneProcessor swung, still;
    routeLfoToMix (swung, 100.0f, 2.0f);
    routeLfoToMix (still, 0.0f, 2.0f);
    const auto a = play (swung, 6.0), b = play (still, 6.0);
    const size_t settled = 100; // one second

    // The swing's strongest component is at the LFO's rate.
    double bestHz = 0.0, best = 0.0;
    for (double hz = 0.3; hz <= 10.0; hz += 0.01)
        if (const auto m = std::abs (componentAt (a.added, settled, hz)); m > best)
            best = m, bestHz = hz;
    EXPECT_NEAR (bestHz, 2.0, 0.05);
    EXPECT_GT (best, 20.0 * std::abs (componentAt (b.added, settled, 2.0)));

    // The rests at 0 %: a third of each cycle, the output exactly the input.
    const auto resting = std::count_if (a.added.begin() + settled, a.added.end(), [] (double x) { return x < 1.0e-7; });
    EXPECT_NEAR ((double) resting / (double) (a.added.size() - settled), 1.0 / 3.0, 0.08);
}

TEST (ModulationAudio, QuarterDepthSwingsTheMixBetweenAQuarterAndThreeQuarters)
{
    // At +25 % the mix runs from 25 % to 75 %: what the reverb adds, m × (wet − dry), peaks at three
    // times its low point, once the tail under the steady noise has settled.
    MirravaneProcessor p;
    routeLfoToMix (p, 25.0f, 1.0f);
    const auto t = play (p, 6.0);
    const auto first = t.added.begin() + 200, last = t.added.end();
    const auto [low, high] = std::minmax_element (first, last);
    EXPECT_NEAR (*high / *low, 3.0, 0.35);
}

TEST (ModulationAudio, BreathingHallBreathes)
{
    // The preset swings Size ±35 % around 70 % at 0.08 Hz. The decay time stays 4 s while the lines
    // lengthen, so under steady noise the wet level falls as the hall grows (fewer, longer passes
    // store less energy) and rises as it shrinks: the level breathes at 0.08 Hz, quietest at the
    // LFO's top. Without the route it stays put.
    const auto breathing = [] (float depth)
    {
        MirravaneProcessor p;
        const auto& presets = Presets::factory();
        const auto preset = std::find_if (presets.begin(), presets.end(), [] (const auto& x) { return juce::String (x.name) == "Breathing Hall"; });
        EXPECT_NE (preset, presets.end());
        Presets::apply (p.apvts, *preset);
        test::set (p, "mix", 100.0f);
        test::set (p, "mod1Depth", depth);
        const auto t = play (p, 26.0);

        // Level in dB per quarter second, from 1 s on (two whole LFO cycles).
        std::vector<double> levels;
        for (size_t i = 100; i + 25 <= t.output.size(); i += 25)
        {
            double power = 0.0;
            for (size_t j = i; j < i + 25; ++j)
                power += t.output[j] * t.output[j];
            levels.push_back (10.0 * std::log10 (power / 25.0));
        }
        // The LFO starts at phase 0 after prepare; its sine is sin (2π 0.08 t).
        double inPhase = 0.0;
        for (size_t k = 0; k < levels.size(); ++k)
            inPhase += levels[k] * std::sin (twoPi * 0.08 * (1.0 + 0.25 * ((double) k + 0.5)));
        return 2.0 * inPhase / (double) levels.size();
    };

    const auto swing = breathing (35.0f);
    const auto flat = breathing (0.0f);
    EXPECT_LT (swing, -0.5);        // half a decibel each way at least, quietest when largest
    EXPECT_LT (std::abs (flat), 0.2);
}
