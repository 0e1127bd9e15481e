// Mirravane in a real DAW: Debian's Ardour 7, run headless through ardour7-lua with its Dummy
// backend and a home of its own. For the VST3 and the LV2 built in this tree, a session puts the
// plug-in on a stereo track after a test-signal generator (tests/host/ardour/test_signal.lua,
// noise bursts computed from the transport position), sets a float, a choice and a switch,
// exports four seconds, saves; a second run reopens the session, reads the settings back and
// exports again. Both exports must equal mirravane-render given the same signal and settings to
// within -80 dB, sample for sample, with no alignment: Ardour's export starts at the transport
// position the generator is keyed to, and the settings chosen (no modulation, no random colour)
// make the reverb deterministic.

#include "HostTestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "UniqueFolder.h"

namespace
{
constexpr int sampleRate = 48000;
constexpr int length = 4 * sampleRate; // as exported by round_trip.lua

// The generator of test_signal.lua, sample for sample.
float noise (juce::int64 n)
{
    auto x = (juce::uint64) (n * 2654435761LL) & 0xffffffffULL;
    x ^= x >> 16;
    x = (x * 0x45d9f3bULL) & 0xffffffffULL;
    x ^= x >> 16;
    return (float) (0.5 * ((double) x / 4294967296.0 - 0.5));
}

float testSignal (int position, int channel)
{
    if (position < 0 || position >= 2 * sampleRate || position % sampleRate >= sampleRate / 4)
        return 0.0f;
    return noise (2 * (juce::int64) position + channel);
}

struct ChildRun
{
    int exitCode = -1;
    juce::String output;
};

ChildRun run (const juce::StringArray& command, int timeoutSeconds = 180)
{
    juce::StringArray bounded { "timeout", "-k", "10", juce::String (timeoutSeconds) };
    bounded.addArray (command);
    juce::ChildProcess process;
    ChildRun result;
    if (! process.start (bounded, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return result;
    result.output = process.readAllProcessOutput();
    process.waitForProcessToFinish (10000);
    result.exitCode = (int) process.getExitCode();
    return result;
}

bool haveTool (const juce::String& name) { return run ({ "sh", "-c", "command -v " + name }).output.isNotEmpty(); }

juce::AudioBuffer<float> readWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    return audio;
}

bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio)
{
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (file.createOutputStream().release(), sampleRate, (unsigned int) audio.getNumChannels(), 32, {}, 0));
    return writer != nullptr && writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

// Energy of (a - b) over the energy of b, in dB, over the first `n` samples of both channels.
double differenceDb (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int n)
{
    double error = 0.0, reference = 0.0;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < n; ++i)
        {
            const double d = (double) a.getSample (c, i) - b.getSample (c, i);
            error += d * d;
            reference += (double) b.getSample (c, i) * b.getSample (c, i);
        }
    return 10.0 * std::log10 (error / std::max (reference, 1e-30) + 1e-30);
}

class ArdourSession : public ::testing::TestWithParam<host::Format>
{
protected:
    void SetUp() override
    {
        if (! haveTool ("ardour7-lua"))
            GTEST_SKIP() << "Ardour 7 is not installed (the bootstrap installs Debian's ardour)";
        if (GetParam().isVst3() && ! juce::File (scanner).existsAsFile())
            GTEST_SKIP() << "Ardour's VST3 scanner is not installed";
        if (GetParam().isVst3() && juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
            GTEST_SKIP() << "Ardour's VST3 scanner needs a display";

        ASSERT_TRUE (home.createDirectory());
        const auto config = home.getChildFile (".config/ardour7");
        ASSERT_TRUE (config.getChildFile ("scripts").createDirectory());
        ASSERT_TRUE (config.getChildFile ("export").createDirectory());
        ASSERT_TRUE (scripts.getChildFile ("test_signal.lua").copyFileTo (config.getChildFile ("scripts/mirravane_test_signal.lua")));
        ASSERT_TRUE (scripts.getChildFile ("float_wav.preset").copyFileTo (config.getChildFile ("export/mirravane-test.preset")));

        const juce::File bundle (GetParam().path);
        const auto installed = home.getChildFile (GetParam().isVst3() ? ".vst3" : ".lv2").getChildFile (bundle.getFileName());
        ASSERT_TRUE (installed.getParentDirectory().createDirectory());
        ASSERT_TRUE (bundle.copyDirectoryTo (installed));
    }

    void TearDown() override { home.deleteRecursively(); }

    // This test's home, whatever the environment says: Ardour keeps its configuration, plug-in
    // index and caches there and finds the bundles in it.
    juce::StringArray homeEnvironment() const
    {
        const auto h = home.getFullPathName();
        juce::StringArray command;
        command.add ("env");
        command.add ("HOME=" + h);
        command.add ("XDG_CONFIG_HOME=" + h + "/.config");
        command.add ("XDG_CACHE_HOME=" + h + "/.cache");
        command.add ("XDG_DATA_HOME=" + h + "/.local/share");
        command.add ("LV2_PATH=" + h + "/.lv2:/usr/lib/x86_64-linux-gnu/lv2:/usr/lib/lv2");
        return command;
    }

    // ardour7-lua with this test's home and settings.
    ChildRun ardour (const juce::String& script, const juce::String& phase = {})
    {
        auto command = homeEnvironment();
        command.add ("MIRRAVANE_FORMAT=" + juce::String (GetParam().name));
        command.add ("MIRRAVANE_PHASE=" + phase);
        command.add ("MIRRAVANE_SESSION_DIR=" + home.getChildFile ("session").getFullPathName());
        command.add ("MIRRAVANE_EXPORT_DIR=" + exports.getFullPathName());
        command.add ("MIRRAVANE_RESULTS=" + resultsFile.getFullPathName());
        command.add ("ardour7-lua");
        command.add (scripts.getChildFile (script).getFullPathName());
        return run (command);
    }

    // Ardour's headless engine does not scan VST3 bundles itself: one run lists the bundle as not
    // yet scanned, then Ardour's scanner indexes it, then sessions can load it.
    void scanVst3()
    {
        const auto warmUp = ardour ("warm_up.lua");
        ASSERT_EQ (warmUp.exitCode, 0) << warmUp.output;
        auto command = homeEnvironment();
        command.add ("LD_LIBRARY_PATH=/usr/lib/ardour7");
        command.add (scanner);
        command.add (home.getChildFile (".vst3/Mirravane.vst3").getFullPathName());
        const auto scan = run (command);
        ASSERT_EQ (scan.exitCode, 0) << scan.output;
    }

    std::map<juce::String, juce::String> results() const
    {
        std::map<juce::String, juce::String> map;
        for (const auto& line : juce::StringArray::fromLines (resultsFile.loadFileAsString()))
            if (line.contains ("\t"))
                map[line.upToFirstOccurrenceOf ("\t", false, false)] = line.fromFirstOccurrenceOf ("\t", false, false);
        return map;
    }

    const juce::String scanner = "/usr/lib/ardour7/ardour-vst3-scanner";
    const juce::File scripts { MIRRAVANE_ARDOUR_SCRIPTS };
    const juce::File home = uniqueTempFolder ("mirravane-ardour-home");
    const juce::File exports = home.getChildFile ("exports");
    const juce::File resultsFile = home.getChildFile ("results.txt");
};
} // namespace

TEST_P (ArdourSession, ASavedSessionReloadsTheSettingsAndPlaysAsTheRendererDoes)
{
    if (GetParam().isVst3())
        scanVst3();
    ASSERT_FALSE (HasFatalFailure());
    ASSERT_TRUE (exports.createDirectory());

    // Ardour 7.3's headless session process dies now and then (a segmentation fault or a failed
    // heap check) around saving or quitting, roughly one run in six, more often under load; it does
    // the same with Ardour's own ACE Compressor in place of Mirravane. Such a run may leave no saved
    // session to reload. Its death is reported here and the round trip is taken again from
    // scratch, at most three times in all.
    ChildRun created, reloaded;
    for (int attempt = 1; attempt <= 3; ++attempt)
    {
        resultsFile.deleteFile();
        home.getChildFile ("session").deleteRecursively();
        exports.deleteRecursively();
        ASSERT_TRUE (exports.createDirectory());
        created = ardour ("round_trip.lua", "create");
        reloaded = ardour ("round_trip.lua", "reload");
        const auto completed = results().count ("plugin-restored") != 0 && results().at ("plugin-restored") == "true";
        if (created.exitCode == 0 && reloaded.exitCode == 0 && completed)
            break;

        std::printf ("Ardour round trip %d died (create exit %d, reload exit %d)\n", attempt, created.exitCode, reloaded.exitCode);
        RecordProperty ("ardour_deaths", attempt);
    }
    const auto r = results();
    ASSERT_EQ (r.count ("plugin-loaded") ? r.at ("plugin-loaded") : "", "true") << created.output;
    ASSERT_EQ (r.count ("plugin-restored") ? r.at ("plugin-restored") : "", "true") << reloaded.output;
    EXPECT_EQ (r.at ("generator-loaded"), "true");
    EXPECT_EQ (r.at ("name"), "Mirravane");
    EXPECT_EQ (r.at ("name-after"), "Mirravane");

    if (GetParam().isVst3())
    {
        // Our 43 parameters in order, then the host's bypass.
        const char* const firstAndLast[][2] { { "0", "Mix" }, { "2", "Decay" }, { "10", "Freeze" }, { "17", "Freeze Note" },
                                              { "34", "Mode" }, { "42", "Tail EQ Cut" }, { "43", "Bypass" } };
        EXPECT_EQ (r.at ("parameter-count"), "44");
        for (const auto& [index, name] : firstAndLast)
            EXPECT_EQ (r.at (juce::String ("parameter-") + index), name) << index;
    }

    // The float, the choice and the switch as the host sees them, before saving and after reopening.
    // (Ardour keeps no view of its own of an LV2 plug-in's properties across a reload; there the
    // exported audio shows what the plug-in restored.)
    struct Setting
    {
        const char* id;
        double vst3, lv2;
    };
    for (const auto& s : { Setting { "mix", 0.5, 50.0 }, Setting { "mode", 1.0 / 6.0, 1.0 }, Setting { "predelaySync", 1.0, 1.0 } })
    {
        const auto expected = GetParam().isVst3() ? s.vst3 : s.lv2;
        ASSERT_TRUE (r.count (juce::String ("before-") + s.id)) << s.id;
        EXPECT_NEAR (r.at (juce::String ("before-") + s.id).getDoubleValue(), expected, 1e-4) << s.id;
        if (GetParam().isVst3())
            EXPECT_NEAR (r.at (juce::String ("after-") + s.id).getDoubleValue(), expected, 1e-4) << s.id;
    }
    EXPECT_EQ (r.at ("export-before"), "true");
    EXPECT_EQ (r.at ("export-after"), "true");

    // The renderer, given the same signal and settings.
    juce::AudioBuffer<float> input (2, length);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
            input.setSample (c, i, testSignal (i, c));
    const auto inputFile = home.getChildFile ("input.wav");
    const auto renderFile = home.getChildFile ("render.wav");
    ASSERT_TRUE (writeWav (inputFile, input));
    const auto render = run ({ MIRRAVANE_RENDER_PATH, "--set", "mix=50", "--set", "mod=0", "--set", "mode=Plate",
                               "--set", "predelaySync=on", "--tail", "0", inputFile.getFullPathName(), renderFile.getFullPathName() });
    ASSERT_EQ (render.exitCode, 0) << render.output;
    const auto expected = readWav (renderFile);
    ASSERT_GE (expected.getNumSamples(), length);

    // The generator reaches the plug-in unchanged (the signal is not silence, and the reverb adds to it).
    double energy = 0.0;
    for (int i = 0; i < length; ++i)
        energy += (double) expected.getSample (0, i) * expected.getSample (0, i);
    ASSERT_GT (energy, 1.0);

    for (const auto* name : { "before", "after" })
    {
        SCOPED_TRACE (name);
        const auto exported = readWav (exports.getChildFile (juce::String (name) + ".wav"));
        ASSERT_EQ (exported.getNumChannels(), 2);
        ASSERT_EQ (exported.getNumSamples(), length);
        EXPECT_LT (differenceDb (exported, expected, length), -80.0);
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, ArdourSession, host::bothFormats(), host::formatName);
