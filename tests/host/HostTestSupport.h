#pragma once

// What every host test shares: the built plug-in in each format, loaded through the framework's
// hosting classes, the plug-in's own parameters as a host lists them, and a player that checks
// the output.

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>
#include <string>

namespace host
{
struct Format
{
    const char* name;
    std::function<std::unique_ptr<juce::AudioPluginFormat>()> make;
    const char* path;

    bool isVst3() const { return juce::String (name) == "VST3"; }
};

inline std::ostream& operator<< (std::ostream& os, const Format& f) { return os << f.name; }

inline auto bothFormats()
{
    return ::testing::Values (Format { "VST3", [] { return std::make_unique<juce::VST3PluginFormat>(); }, MIRRAVANE_VST3_PATH },
                              Format { "LV2", [] { return std::make_unique<juce::LV2PluginFormat>(); }, MIRRAVANE_LV2_PATH });
}

inline std::string formatName (const ::testing::TestParamInfo<Format>& info) { return info.param.name; }

// A test run once per format, with the built binary of that format found and ready to load.
class PluginFixture : public ::testing::TestWithParam<Format>
{
protected:
    void SetUp() override
    {
        manager.addFormat (GetParam().make().release());
        manager.getFormat (0)->findAllTypesForFile (types, GetParam().path);
        ASSERT_FALSE (types.isEmpty()) << "no plug-in in " << GetParam().path;
    }

    std::unique_ptr<juce::AudioPluginInstance> create (double rate = 48000.0, int block = 512)
    {
        juce::String error;
        auto instance = manager.createPluginInstance (*types[0], rate, block, error);
        EXPECT_NE (instance, nullptr) << error;
        return instance;
    }

    bool isVst3() const { return GetParam().isVst3(); }

    juce::AudioPluginFormatManager manager;
    juce::OwnedArray<juce::PluginDescription> types;
};

// The plug-in's own parameters: not the host's bypass, nor the MIDI controllers a VST3 maps, nor
// the program selector through which a VST3 offers the factory presets.
inline juce::Array<juce::AudioProcessorParameter*> ownParameters (juce::AudioPluginInstance& plugin)
{
    juce::Array<juce::AudioProcessorParameter*> own;
    for (auto* parameter : plugin.getParameters())
    {
        if (parameter == plugin.getBypassParameter())
            continue;
        const auto name = parameter->getName (64);
        if (! name.startsWith ("MIDI CC") && name != "Program")
            own.add (parameter);
    }
    return own;
}

// Plays `blocks` blocks with every channel of the current layout filled by signal (channel, index
// from the start); returns the output's peak, or -1 if anything came out non-finite.
template <typename Signal>
float playPeak (juce::AudioPluginInstance& plugin, int block, int blocks, Signal&& signal, juce::MidiBuffer midi = {})
{
    juce::AudioBuffer<float> buffer (std::max (1, std::max (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels())), block);
    float peak = 0.0f;
    int index = 0;
    for (int b = 0; b < blocks; ++b, index += block)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int n = 0; n < block; ++n)
                buffer.setSample (c, n, signal (c, index + n));

        plugin.processBlock (buffer, midi);
        midi.clear();

        for (int c = 0; c < plugin.getTotalNumOutputChannels(); ++c)
            for (int n = 0; n < block; ++n)
            {
                const auto x = buffer.getSample (c, n);
                if (! std::isfinite (x))
                    return -1.0f;
                peak = std::max (peak, std::abs (x));
            }
    }
    return peak;
}
} // namespace host
