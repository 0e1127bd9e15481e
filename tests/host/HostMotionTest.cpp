// Motion through the built binaries, as a host drives them: a value set at the start of a block
// through the format's own parameter channel, the output measured with the second-difference
// figure (the largest |x[n] − 2x[n−1] + x[n−2]| while the change happens, in dB over the largest
// in the steady seconds around it), and a modulation route played in blocks of random length
// against fixed blocks.

#include "HostTestSupport.h"

#include <random>
#include <vector>

namespace
{
constexpr double rate = 48000.0;

juce::AudioProcessorParameter* byName (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* p : host::ownParameters (plugin))
        if (p->getName (64) == name)
            return p;
    return nullptr;
}

// Plays the two test sines (110 Hz at 0.3 and 165 Hz at 0.2) for `seconds`; `beforeBlock (position)`
// runs before each block, `nextBlock` gives each block's length. Returns the left output.
std::vector<float> play (juce::AudioPluginInstance& plugin, double seconds, const std::function<void (int)>& beforeBlock,
                         const std::function<int()>& nextBlock)
{
    const auto total = (int) (seconds * rate);
    std::vector<float> out;
    juce::AudioBuffer<float> buffer (std::max (2, plugin.getTotalNumOutputChannels()), 4096);
    juce::MidiBuffer midi;
    while ((int) out.size() < total)
    {
        const auto position = (int) out.size();
        const auto n = std::min (nextBlock(), total - position);
        beforeBlock (position);
        buffer.setSize (buffer.getNumChannels(), n, false, false, true);
        for (int i = 0; i < n; ++i)
        {
            const auto t = (double) (position + i) / rate;
            const auto x = (float) (0.3 * std::sin (juce::MathConstants<double>::twoPi * 110.0 * t)
                                    + 0.2 * std::sin (juce::MathConstants<double>::twoPi * 165.0 * t));
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                buffer.setSample (c, i, x);
        }
        plugin.processBlock (buffer, midi);
        for (int i = 0; i < n; ++i)
            out.push_back (buffer.getSample (0, i));
    }
    return out;
}

double secondDifference (const std::vector<float>& x, int from, int to)
{
    double largest = 0.0;
    for (int n = std::max (2, from); n < std::min (to, (int) x.size()); ++n)
        largest = std::max (largest, std::abs ((double) x[(size_t) n] - 2.0 * x[(size_t) n - 1] + x[(size_t) n - 2]));
    return largest;
}

class HostMotion : public host::PluginFixture
{
};
} // namespace

TEST_P (HostMotion, StepsAndSwitchesStayWithinTwelveDecibels)
{
    struct Case
    {
        const char* name;
        float from, to; // normalised
    };
    // High Cut 20 kHz -> 3 kHz and back up, Hall -> Plate, Now -> 1970s, Size 100 % -> 0 %,
    // Predelay 0 -> 250 ms.
    for (const auto& c : { Case { "High Cut", 1.0f, 0.25f }, Case { "High Cut", 0.2f, 1.0f }, Case { "Mode", 0.0f, 1.0f / 6.0f },
                           Case { "Colour", 0.0f, 1.0f }, Case { "Size", 1.0f, 0.0f }, Case { "Predelay", 0.0f, 1.0f } })
    {
        auto plugin = create (rate, 512);
        ASSERT_NE (plugin, nullptr);
        auto* parameter = byName (*plugin, c.name);
        auto* mix = byName (*plugin, "Mix");
        ASSERT_NE (parameter, nullptr) << c.name;
        ASSERT_NE (mix, nullptr);
        mix->setValueNotifyingHost (1.0f);
        parameter->setValueNotifyingHost (c.from);

        const auto at = (int) (1.5 * rate) / 512 * 512;
        const auto out = play (*plugin, 4.5, [&] (int position)
        {
            if (position == at)
                parameter->setValueNotifyingHost (c.to);
        }, [] { return 512; });

        const auto steady = std::max (secondDifference (out, at - (int) rate, at), secondDifference (out, at + 2 * (int) rate, at + 3 * (int) rate));
        const auto figure = 20.0 * std::log10 (secondDifference (out, at, at + (int) rate) / std::max (steady, 1.0e-12));
        EXPECT_LE (figure, 12.0) << c.name << " " << c.from << " -> " << c.to;
    }
}

TEST_P (HostMotion, ARouteSoundsTheSameInBlocksOfRandomLength)
{
    const auto render = [&] (bool randomBlocks)
    {
        auto plugin = create (rate, 4096);
        EXPECT_NE (plugin, nullptr);
        if (plugin == nullptr)
            return std::vector<float> {};
        // LFO 1 (3 Hz) on High Cut at +60 %, as normalised values of the parameters' own ranges.
        const auto lfoRate = juce::NormalisableRange<float> (0.02f, 20.0f, 0.001f, 0.35f).convertTo0to1 (3.0f);
        for (const auto& [name, value] : { std::pair { "Mix", 1.0f }, { "LFO 1 Rate", lfoRate }, { "Mod 1 Source", 1.0f / 6.0f },
                                           { "Mod 1 Target", 11.0f / 14.0f }, { "Mod 1 Depth", 0.8f } })
        {
            auto* p = byName (*plugin, name);
            EXPECT_NE (p, nullptr) << name;
            if (p != nullptr)
                p->setValueNotifyingHost (value);
        }

        std::mt19937 random (23);
        std::uniform_int_distribution<int> length (1, 4096);
        return play (*plugin, 3.0, [] (int) {}, [&] { return randomBlocks ? length (random) : 512; });
    };

    const auto fixed = render (false);
    const auto varying = render (true);
    ASSERT_EQ (fixed.size(), varying.size());
    double peak = 0.0, difference = 0.0;
    for (size_t n = 0; n < fixed.size(); ++n)
    {
        peak = std::max (peak, (double) std::abs (fixed[n]));
        difference = std::max (difference, (double) std::abs (fixed[n] - varying[n]));
    }
    ASSERT_GT (peak, 0.01);
    EXPECT_LE (20.0 * std::log10 (difference / peak + 1.0e-30), -90.0);
}

INSTANTIATE_TEST_SUITE_P (Formats, HostMotion, host::bothFormats(), host::formatName);
