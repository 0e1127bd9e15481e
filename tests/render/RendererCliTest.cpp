#include <juce_audio_formats/juce_audio_formats.h>

#include "export/ImpulseResponsePrint.h"
#include "presets/Presets.h"
#include "presets/UserPresetStore.h"
#include "processor/ParamIDs.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include "UniqueFolder.h"

namespace
{
struct Result { int exitCode; juce::String output; };

Result render (const juce::StringArray& args)
{
    juce::StringArray command { MIRRAVANE_RENDER_PATH };
    command.addArray (args);
    juce::ChildProcess process;
    if (! process.start (command))
        return { -1, "could not start" };
    auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (120000);
    return { (int) process.getExitCode(), output };
}

struct Folder
{
    Folder() { dir.createDirectory(); }
    ~Folder() { dir.deleteRecursively(); }
    juce::File operator/ (const char* name) const { return dir.getChildFile (name); }
    juce::File dir = uniqueTempFolder ("mirravane-render-test");
};

std::unique_ptr<juce::AudioFormatReader> openWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    return std::unique_ptr<juce::AudioFormatReader> (wav.createReaderFor (file.createInputStream().release(), true));
}
} // namespace

TEST (Renderer, RendersTheDemoPhraseToACompleteWav)
{
    Folder folder;
    const auto out = folder / "demo.wav";
    const auto result = render ({ "--tail", "0.5", "--set", "mode=Plate", "--bits", "24", out.getFullPathName() });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    EXPECT_TRUE (result.output.contains ("peak")) << result.output;
    EXPECT_EQ (juce::StringArray::fromLines (result.output.trim()).size(), 1) << result.output;

    const auto reader = openWav (out);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    EXPECT_DOUBLE_EQ (reader->sampleRate, 48000.0);
    EXPECT_EQ (reader->lengthInSamples, (juce::int64) (std::ceil (4.5 * 48000.0) + 0.5 * 48000.0));

    juce::AudioBuffer<float> audio (2, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    EXPECT_GT (audio.getMagnitude (0, audio.getNumSamples()), 0.1f);
}

TEST (Renderer, ProcessesAnInputFileWithSidechainMidiAndBypass)
{
    Folder folder;
    const auto first = folder / "first.wav";
    ASSERT_EQ (render ({ "--tail", "0", first.getFullPathName() }).exitCode, 0);

    const auto second = folder / "second.wav";
    const auto result = render ({ "--sidechain", first.getFullPathName(), "--midi-note", "C3@0.5-1.5", "--bypass", "1-2",
                                  "--bpm", "90", "--time-sig", "6/8", "--block", "17", "--tail", "0.25",
                                  first.getFullPathName(), second.getFullPathName() });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    const auto reader = openWav (second);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->bitsPerSample, 32u);
    EXPECT_TRUE (reader->usesFloatingPointData);
    EXPECT_EQ (reader->lengthInSamples, openWav (first)->lengthInSamples + 12000);
}

TEST (Renderer, ListsAllParametersInOrder)
{
    const auto result = render ({ "--list-params" });
    ASSERT_EQ (result.exitCode, 0);
    const auto lines = juce::StringArray::fromLines (result.output.trim());
    ASSERT_EQ (lines.size(), 44); // a header and 43 parameters
    for (size_t i = 0; i < ParamID::all.size(); ++i)
        EXPECT_EQ (juce::StringArray::fromTokens (lines[(int) i + 1], "\t", "")[1], ParamID::all[i]);
    EXPECT_TRUE (lines[1].contains ("Mix") && lines[1].contains ("30.0") && lines[1].contains ("%"));
    EXPECT_TRUE (lines[18].contains ("C2")); // freezeNote shows note names
}

TEST (Renderer, BadInputFailsCleanlyAndLeavesNothingBehind)
{
    Folder folder;
    const auto notWav = folder / "notes.txt";
    notWav.replaceWithText ("this is not audio");
    const auto existing = folder / "existing.wav";
    existing.replaceWithText ("previous render");

    struct Case { juce::StringArray args; int exitCode; };
    const auto out = (folder / "out.wav").getFullPathName();
    const std::vector<Case> cases {
        { { "--frobnicate", out }, 2 },
        { { "--set", "nosuch=1", out }, 2 },
        { { "--set", "mix=abc", out }, 2 },
        { { "--set", "mix=nan", out }, 2 },
        { { "--set", "decay=inf", out }, 2 },
        { { "--set", "mix=150", out }, 2 },
        { { "--set", "mode=Spring", out }, 2 },
        { { "--block", "0", out }, 2 },
        { { "--bits", "12", out }, 2 },
        { { "--time-sig", "7", out }, 2 },
        { { "--midi-note", "C3@2-1", out }, 2 },
        { {}, 2 },
        { { (folder / "missing.wav").getFullPathName(), out }, 1 },
        { { notWav.getFullPathName(), out }, 1 },
        { { "--sidechain", notWav.getFullPathName(), out }, 1 },
        { { (folder / "no-such-folder/out.wav").getFullPathName() }, 1 },
        { { "--set", "nosuch=1", existing.getFullPathName() }, 2 },
        { { notWav.getFullPathName(), existing.getFullPathName() }, 1 },
    };

    for (const auto& c : cases)
    {
        const auto result = render (c.args);
        EXPECT_EQ (result.exitCode, c.exitCode) << c.args.joinIntoString (" ") << "\n" << result.output;
        EXPECT_TRUE (result.output.startsWith ("mirravane-render: ")) << result.output;
    }

    EXPECT_EQ (existing.loadFileAsString(), "previous render");
    const auto left = folder.dir.findChildFiles (juce::File::findFilesAndDirectories, true);
    EXPECT_EQ (left.size(), 2) << "a failed render left files behind";
}

TEST (Renderer, StartsFromAFactoryOrUserPresetThenAppliesTheSettings)
{
    const auto listing = render ({ "--list-presets" });
    ASSERT_EQ (listing.exitCode, 0);
    const auto lines = juce::StringArray::fromLines (listing.output.trim());
    EXPECT_GE (lines.size(), (int) Presets::factory().size());
    EXPECT_EQ (lines[0], juce::String ("factory\t") + Presets::factory()[0].category + "\t" + Presets::factory()[0].name);

    Folder folder;
    const auto unknown = render ({ "--preset", "Concert Hal", (folder / "x.wav").getFullPathName() });
    EXPECT_EQ (unknown.exitCode, 2);
    EXPECT_TRUE (unknown.output.contains ("nearest: Concert Hall")) << unknown.output;
    EXPECT_FALSE ((folder / "x.wav").exists());

    // A user preset, in the store of a user whose home is the test folder.
    const auto store = folder.dir.getChildFile (".config/Mirravane/Presets");
    ASSERT_TRUE (store.createDirectory());
    UserPresetStore::setDirectoryOverride (store);
    {
        MirravaneProcessor p;
        p.apvts.getParameter ("mode")->setValueNotifyingHost (p.apvts.getParameter ("mode")->convertTo0to1 (5.0f));
        ASSERT_TRUE (UserPresetStore::save (p.apvts, "My Gate", {}, false));
    }
    UserPresetStore::setDirectoryOverride ({});

    const auto out = (folder / "user.wav").getFullPathName();
    // ChildProcess has no environment of its own, so run through env with the test folder as home.
    juce::ChildProcess process;
    ASSERT_TRUE (process.start (juce::StringArray { "env", "HOME=" + folder.dir.getFullPathName(), MIRRAVANE_RENDER_PATH,
                                                    "--preset", "My Gate", "--set", "decay=0.5", "--tail", "0.2", out }));
    const auto text = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    EXPECT_EQ (process.getExitCode(), 0u) << text;
    EXPECT_TRUE (juce::File (out).existsAsFile());
}

TEST (Renderer, PrintsTheSameImpulseResponseAsThePrintButton)
{
    Folder folder;
    const auto viaCli = render ({ "--preset", "Concert Hall", "--set", "decay=1.2", "--set", "colour=1980s",
                                  "--print-ir", (folder / "hall ir").getFullPathName() });
    ASSERT_EQ (viaCli.exitCode, 0) << viaCli.output;
    const auto cliFile = folder / "hall ir.wav"; // the button's extension rule
    ASSERT_TRUE (cliFile.existsAsFile()) << viaCli.output;

    MirravaneProcessor processor;
    Presets::apply (processor.apvts, Presets::factory()[0]);
    for (auto [id, plain] : { std::pair { "decay", 1.2f }, std::pair { "colour", 1.0f } })
        processor.apvts.getParameter (id)->setValueNotifyingHost (processor.apvts.getParameter (id)->convertTo0to1 (plain));
    const auto buttonFile = folder / "button.wav";
    ASSERT_TRUE (ImpulseResponsePrint::render (processor, buttonFile).wasOk());

    const auto a = openWav (cliFile);
    const auto b = openWav (buttonFile);
    ASSERT_NE (a, nullptr);
    ASSERT_NE (b, nullptr);
    EXPECT_EQ (a->bitsPerSample, 32u);
    EXPECT_DOUBLE_EQ (a->sampleRate, 48000.0);
    ASSERT_EQ (a->lengthInSamples, b->lengthInSamples);
    juce::AudioBuffer<float> x (2, (int) a->lengthInSamples), y (2, (int) b->lengthInSamples);
    a->read (&x, 0, x.getNumSamples(), 0, true, true);
    b->read (&y, 0, y.getNumSamples(), 0, true, true);
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ (std::memcmp (x.getReadPointer (c), y.getReadPointer (c), sizeof (float) * (size_t) x.getNumSamples()), 0);
}

TEST (Renderer, PrintFollowsTheTempoAndReportsAnUnwritablePlace)
{
    Folder folder;
    const auto length = [&] (const char* bpm)
    {
        const auto file = folder / (juce::String ("synced-") + bpm + ".wav").toRawUTF8();
        const auto result = render ({ "--set", "decaySync=on", "--set", "decayBars=1 bar", "--bpm", bpm,
                                      "--print-ir", file.getFullPathName() });
        EXPECT_EQ (result.exitCode, 0) << result.output;
        const auto reader = openWav (file);
        return reader != nullptr ? reader->lengthInSamples : (juce::int64) 0;
    };
    EXPECT_GT (length ("60"), length ("180"));

    // A path below a regular file can never be created, even by root.
    const auto blocker = folder / "plain-file";
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    const auto failed = render ({ "--print-ir", blocker.getChildFile ("ir.wav").getFullPathName() });
    EXPECT_EQ (failed.exitCode, 1);
    EXPECT_TRUE (failed.output.contains ("Could not write")) << failed.output;

    EXPECT_EQ (render ({ "--print-ir", (folder / "a.wav").getFullPathName(), (folder / "b.wav").getFullPathName() }).exitCode, 2);
    EXPECT_EQ (render ({ "--print-ir" }).exitCode, 2);
}
