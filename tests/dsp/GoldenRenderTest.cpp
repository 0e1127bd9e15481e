// Impulse responses of the reverb as it sounds, kept in tests/dsp/golden: any change to the engine,
// the freeze stage or the processor's chain must reproduce them to within -100 dB (error energy
// against signal energy), at every block size. After a deliberate change of sound, write them
// again by hand and commit them:
//   mirravane_tests --gtest_also_run_disabled_tests --gtest_filter='GoldenRender.DISABLED_*'

#include "EngineRig.h"
#include "processor/PluginProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using rig::Stereo;

struct Golden
{
    std::string name;
    int mode = ReverbEngine::hall, colour = ReverbEngine::now;
    double sampleRate = 44100.0;
    int freezeMode = -1;            // -1: no freeze; else the freeze flavour, engaged at 0.1 s
    bool wholeProcessor = false;    // through MirravaneProcessor::processBlock rather than the engine
};

std::vector<Golden> goldens()
{
    std::vector<Golden> list;
    for (int mode = 0; mode < ReverbEngine::numModes; ++mode)
        list.push_back ({ juce::String (ReverbEngine::modeNames[mode]).toLowerCase().toStdString(), mode });
    list.push_back ({ "hall-1980s", ReverbEngine::hall, ReverbEngine::eighties });
    list.push_back ({ "hall-1970s", ReverbEngine::hall, ReverbEngine::seventies });
    list.push_back ({ "plate-1970s", ReverbEngine::plate, ReverbEngine::seventies });
    list.push_back ({ "hall-48k", ReverbEngine::hall, ReverbEngine::now, 48000.0 });
    list.push_back ({ "cathedral-1980s-96k", ReverbEngine::cathedral, ReverbEngine::eighties, 96000.0 });
    list.push_back ({ "freeze-normal", ReverbEngine::hall, ReverbEngine::seventies, 44100.0, FreezeModes::normal });
    list.push_back ({ "freeze-tuned", ReverbEngine::chamber, ReverbEngine::now, 44100.0, FreezeModes::tuned });
    list.push_back ({ "freeze-spectral", ReverbEngine::hall, ReverbEngine::now, 44100.0, FreezeModes::spectral });
    list.push_back ({ "processor-48k", ReverbEngine::hall, ReverbEngine::now, 48000.0, -1, true });
    list.push_back ({ "processor-room-1970s-44k", ReverbEngine::room, ReverbEngine::seventies, 44100.0, -1, true });
    return list;
}

constexpr double lengthSeconds = 0.25;

// Left impulse at 0, a half-height right impulse 5 ms later, so both input paths show.
Stereo impulses (double sampleRate)
{
    Stereo s (rig::samples (lengthSeconds, sampleRate));
    s.left[0] = 1.0f;
    s.right[(size_t) rig::samples (0.005, sampleRate)] = 0.5f;
    return s;
}

Stereo renderEngine (const Golden& g, int block, bool baseline)
{
    ReverbEngine engine;
    engine.baselineOnly = baseline;
    FreezeModes freeze;
    freeze.setBaselineOnly (baseline);
    ReverbEngine::Params p;
    p.mode = g.mode;
    p.colour = g.colour;
    rig::start (engine, p, g.sampleRate, block);
    freeze.prepare (g.sampleRate);

    auto s = impulses (g.sampleRate);
    const auto freezeAt = rig::samples (0.1, g.sampleRate);
    juce::ScopedNoDenormals noDenormals;
    for (int pos = 0, n = 0; pos < s.size(); pos += n)
    {
        // Blocks end where the freeze starts, so it starts on the same sample at any block size.
        n = std::min (block, s.size() - pos);
        if (pos < freezeAt)
            n = std::min (n, freezeAt - pos);
        engine.params.freeze = g.freezeMode >= 0 && pos >= freezeAt;
        engine.update();
        engine.process (s.left.data() + pos, s.right.data() + pos, n);
        freeze.process (s.left.data() + pos, s.right.data() + pos, n, engine.params.freeze, engine.params.tone,
                        (float) std::max (0, g.freezeMode), 64);
    }
    return s;
}

Stereo renderProcessor (const Golden& g, int block)
{
    MirravaneProcessor processor;
    for (auto [id, value] : { std::pair<const char*, int> { "mode", g.mode }, { "colour", g.colour } })
    {
        auto* parameter = processor.apvts.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) value));
    }
    processor.prepareToPlay (g.sampleRate, block);

    auto s = impulses (g.sampleRate);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    for (int pos = 0; pos < s.size(); pos += block)
    {
        const auto n = std::min (block, s.size() - pos);
        buffer.setSize (2, n, false, false, true);
        buffer.copyFrom (0, 0, s.left.data() + pos, n);
        buffer.copyFrom (1, 0, s.right.data() + pos, n);
        processor.processBlock (buffer, midi);
        std::copy_n (buffer.getReadPointer (0), n, s.left.data() + pos);
        std::copy_n (buffer.getReadPointer (1), n, s.right.data() + pos);
    }
    return s;
}

// `baseline`: the baseline builds of the engine and the freeze grains even where the processor
// could run wider ones.
Stereo render (const Golden& g, int block, bool baseline = false)
{
    return g.wholeProcessor ? renderProcessor (g, block) : renderEngine (g, block, baseline);
}

// The processor's modulation is sampled once per block, so its goldens hold for the block size
// they were written with; the engine's for any.
constexpr int goldenBlock = 480;

juce::File fileOf (const Golden& g) { return juce::File (MIRRAVANE_GOLDEN_DIR).getChildFile (g.name + ".wav"); }

bool write (const Golden& g, const Stereo& s)
{
    auto file = fileOf (g);
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), g.sampleRate, 2, 32, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();
    const float* channels[] { s.left.data(), s.right.data() };
    return writer->writeFromFloatArrays (channels, 2, s.size());
}

bool read (const Golden& g, Stereo& s)
{
    auto stream = fileOf (g).createInputStream();
    if (stream == nullptr)
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (stream.release(), true));
    if (reader == nullptr || reader->numChannels != 2 || (int) reader->lengthInSamples != s.size()
        || std::abs (reader->sampleRate - g.sampleRate) > 0.5)
        return false;
    float* channels[] { s.left.data(), s.right.data() };
    return reader->read (channels, 2, 0, s.size());
}

// Error energy against signal energy, in dB.
double errorDb (const Stereo& expected, const Stereo& actual)
{
    double signal = 0.0, error = 0.0;
    for (int i = 0; i < expected.size(); ++i)
        for (auto channel : { &Stereo::left, &Stereo::right })
        {
            const auto e = (double) (expected.*channel)[(size_t) i];
            const auto a = (double) (actual.*channel)[(size_t) i];
            signal += e * e;
            error += (a - e) * (a - e);
        }
    return 10.0 * std::log10 (error / signal + 1.0e-30);
}
} // namespace

TEST (GoldenRender, EveryModeColourRateAndFreezeFlavourMatchesItsImpulseResponse)
{
    // Where the processor has AVX2, process() runs the wide build; the baseline build is checked
    // against the same files below.
    for (const auto& g : goldens())
    {
        Stereo expected (rig::samples (lengthSeconds, g.sampleRate));
        ASSERT_TRUE (read (g, expected)) << g.name;
        ASSERT_GT (rig::levelDb (expected, expected.size() / 2, expected.size()), -120.0) << g.name; // Reverse is still swelling

        const std::vector<int> blocks = g.wholeProcessor ? std::vector<int> { goldenBlock } : std::vector<int> { goldenBlock, 64, 1000 };
        for (auto block : blocks)
        {
            EXPECT_LT (errorDb (expected, render (g, block)), -100.0) << g.name << ", blocks of " << block;
        }
        if (! g.wholeProcessor)
        {
            EXPECT_LT (errorDb (expected, render (g, goldenBlock, true)), -100.0) << g.name << ", baseline build";
        }
    }
}

TEST (GoldenRender, DISABLED_WriteGoldenRenders)
{
    juce::File (MIRRAVANE_GOLDEN_DIR).createDirectory();
    for (const auto& g : goldens())
        EXPECT_TRUE (write (g, render (g, goldenBlock))) << g.name;
}
