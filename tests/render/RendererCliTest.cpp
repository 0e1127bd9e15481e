/*
 * Exercises the command-line renderer end to end by starting its executable as a child process and
 * checking its exit code, its captured output and the WAV, PNG and JSON files it writes. Each test
 * works in a Folder that is created on construction and deleted with its contents on destruction.
 * openWav and readAll read results back, while writeFloatWav and phrase make input files. The
 * tests hold the renderer to exit 0 on success, 2 for bad arguments or settings and 1 for inputs
 * or outputs it cannot use, with error output starting with the program's prefix. Some tests
 * rebuild a result in-process with the processor, presets and impulse-response print and compare
 * it sample for sample.
 */
#include <juce_audio_formats/juce_audio_formats.h>

#include "acoustics/DecayPlot.h"
#include "export/ImpulseResponsePrint.h"
#include "presets/Presets.h"
#include "presets/UserPresetStore.h"
#include "processor/ParamIDs.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include "UniqueFolder.h"

namespace
{
// exitCode is -1 when the process could not be started. Otherwise it is the child's status.
struct Result { int exitCode; juce::String output; };

Result render (const juce::StringArray& args)
{
    juce::StringArray command { MIRRAVANE_RENDER_PATH };
    command.addArray (args);
    juce::ChildProcess process;
    if (! process.start (command))
        return { -1, "could not start" };
    // ChildProcess::start captures both stdout and stderr by default, so output holds summary
    // lines and error messages alike. The output is read to the end before waiting.
    auto output = process.readAllProcessOutput();
    // The wait is capped at 120 s, and the exit code is read whether or not the wait finished.
    process.waitForProcessToFinish (120000);
    return { (int) process.getExitCode(), output };
}

struct Folder
{
    // Deleting the folder on destruction clears its files even when an ASSERT leaves a test early.
    Folder() { dir.createDirectory(); }
    ~Folder() { dir.deleteRecursively(); }
    // Names a file inside the folder without creating it.
    juce::File operator/ (const char* name) const { return dir.getChildFile (name); }
    juce::File dir = uniqueTempFolder ("mirravane-render-test");
};

std::unique_ptr<juce::AudioFormatReader> openWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    // The reader takes ownership of the released stream, and with true it deletes the stream when
    // the data is not a WAV. In that case the result is null.
    return std::unique_ptr<juce::AudioFormatReader> (wav.createReaderFor (file.createInputStream().release(), true));
}
} // namespace

TEST (Renderer, RendersTheDemoPhraseToACompleteWav)
{
    Folder folder;
    const auto out = folder / "demo.wav";
    // Renders the demo phrase in Plate mode with a 0.5 s tail as 24-bit. The run must exit 0 and
    // print a single line that mentions the peak.
    const auto result = render ({ "--tail", "0.5", "--set", "mode=Plate", "--bits", "24", out.getFullPathName() });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    EXPECT_TRUE (result.output.contains ("peak")) << result.output;
    EXPECT_EQ (juce::StringArray::fromLines (result.output.trim()).size(), 1) << result.output;

    const auto reader = openWav (out);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    EXPECT_DOUBLE_EQ (reader->sampleRate, 48000.0);
    // Phrase length rounded up to whole samples plus the tail: ceil (4.5 × 48000) = 216000, plus
    // 0.5 × 48000 = 24000, gives 240000 frames.
    EXPECT_EQ (reader->lengthInSamples, (juce::int64) (std::ceil (4.5 * 48000.0) + 0.5 * 48000.0));

    juce::AudioBuffer<float> audio (2, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    // A peak above 0.1 shows the file holds sound and not silence.
    EXPECT_GT (audio.getMagnitude (0, audio.getNumSamples()), 0.1f);
}

TEST (Renderer, ProcessesAnInputFileWithSidechainMidiAndBypass)
{
    Folder folder;
    const auto first = folder / "first.wav";
    // This render, with no tail, becomes both the input and the sidechain of the next one.
    ASSERT_EQ (render ({ "--tail", "0", first.getFullPathName() }).exitCode, 0);

    const auto second = folder / "second.wav";
    // Sidechain, note, bypass range, tempo, meter and the 17-sample block are checked here only
    // for a successful exit and the right length.
    const auto result = render ({ "--sidechain", first.getFullPathName(), "--midi-note", "C3@0.5-1.5", "--bypass", "1-2",
                                  "--bpm", "90", "--time-sig", "6/8", "--block", "17", "--tail", "0.25",
                                  first.getFullPathName(), second.getFullPathName() });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    const auto reader = openWav (second);
    ASSERT_NE (reader, nullptr);
    // With no --bits given, the output is 32-bit float.
    EXPECT_EQ (reader->bitsPerSample, 32u);
    EXPECT_TRUE (reader->usesFloatingPointData);
    // A 0.25 s tail adds 12000 samples at 48 kHz to the input's length.
    EXPECT_EQ (reader->lengthInSamples, openWav (first)->lengthInSamples + 12000);
}

TEST (Renderer, ReportsTheVersionInTheVersionFile)
{
    const auto expected = juce::File (MIRRAVANE_VERSION_FILE).loadFileAsString().trim();
    // An empty version file fails the test instead of matching an empty version.
    ASSERT_TRUE (expected.isNotEmpty());
    const auto result = render ({ "--version" });
    EXPECT_EQ (result.exitCode, 0);
    // The whole output must be the program name, a space and that version.
    EXPECT_EQ (result.output.trim(), "mirravane-render " + expected);
}

TEST (Renderer, ListsAllParametersInOrder)
{
    const auto result = render ({ "--list-params" });
    ASSERT_EQ (result.exitCode, 0);
    const auto lines = juce::StringArray::fromLines (result.output.trim());
    // After the header, each line is tab-separated with the parameter ID in its second field, in
    // ParamID::all order.
    ASSERT_EQ (lines.size(), 44); // a header and 43 parameters
    for (size_t i = 0; i < ParamID::all.size(); ++i)
        EXPECT_EQ (juce::StringArray::fromTokens (lines[(int) i + 1], "\t", "")[1], ParamID::all[i]);
    // The first parameter line must show its name, its value 30.0 and its unit.
    EXPECT_TRUE (lines[1].contains ("Mix") && lines[1].contains ("30.0") && lines[1].contains ("%"));
    EXPECT_TRUE (lines[18].contains ("C2")); // freezeNote shows note names
}

TEST (Renderer, BadInputFailsCleanlyAndLeavesNothingBehind)
{
    Folder folder;
    const auto notWav = folder / "notes.txt";
    notWav.replaceWithText ("this is not audio");
    const auto existing = folder / "existing.wav";
    // Afterwards notes.txt and existing.wav must be the only entries left in the folder.
    existing.replaceWithText ("previous render");

    struct Case { juce::StringArray args; int exitCode; };
    const auto out = (folder / "out.wav").getFullPathName();
    // Exit 2 covers an unknown option or parameter, values that are not numbers, NaN, infinity,
    // out of range or an unknown choice, a zero block, a 12-bit depth, a bare "7" time signature,
    // a note that ends before it starts, and no arguments at all. Exit 1 covers a missing or
    // non-WAV input or sidechain and an output folder that does not exist.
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
        // Every case, whatever its code, must begin its output with the program's prefix.
        EXPECT_TRUE (result.output.startsWith ("mirravane-render: ")) << result.output;
    }

    // Neither a usage error nor an unreadable input may replace an output file that already
    // exists.
    EXPECT_EQ (existing.loadFileAsString(), "previous render");
    // The recursive search counts directories as well, so 2 means no output, partial file or
    // folder was left behind.
    const auto left = folder.dir.findChildFiles (juce::File::findFilesAndDirectories, true);
    EXPECT_EQ (left.size(), 2) << "a failed render left files behind";
}

TEST (Renderer, StartsFromAFactoryOrUserPresetThenAppliesTheSettings)
{
    const auto listing = render ({ "--list-presets" });
    ASSERT_EQ (listing.exitCode, 0);
    const auto lines = juce::StringArray::fromLines (listing.output.trim());
    // The listing holds at least every factory preset, and user presets may add lines.
    EXPECT_GE (lines.size(), (int) Presets::factory().size());
    // Each line is tab-separated into source, category and name, starting with the first factory
    // preset.
    EXPECT_EQ (lines[0], juce::String ("factory\t") + Presets::factory()[0].category + "\t" + Presets::factory()[0].name);

    Folder folder;
    // A near miss is refused with exit 2, names the closest preset and writes nothing.
    const auto unknown = render ({ "--preset", "Concert Hal", (folder / "x.wav").getFullPathName() });
    EXPECT_EQ (unknown.exitCode, 2);
    EXPECT_TRUE (unknown.output.contains ("nearest: Concert Hall")) << unknown.output;
    EXPECT_FALSE ((folder / "x.wav").exists());

    // A user preset, in the store of a user whose home is the test folder.
    const auto store = folder.dir.getChildFile (".config/Mirravane/Presets");
    ASSERT_TRUE (store.createDirectory());
    // The override points this process's store at the folder only while saving, and clearing it
    // afterwards returns later tests to the default.
    UserPresetStore::setDirectoryOverride (store);
    {
        MirravaneProcessor p;
        // Sets mode by converting the plain value 5 to the 0..1 range the parameter takes. The
        // processor is scoped so that it is destroyed before the override is cleared.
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
    // colour=1980s here is matched below by the plain value 1.0 on the colour parameter.
    const auto viaCli = render ({ "--preset", "Concert Hall", "--set", "decay=1.2", "--set", "colour=1980s",
                                  "--print-ir", (folder / "hall ir").getFullPathName() });
    ASSERT_EQ (viaCli.exitCode, 0) << viaCli.output;
    const auto cliFile = folder / "hall ir.wav"; // the button's extension rule
    ASSERT_TRUE (cliFile.existsAsFile()) << viaCli.output;

    MirravaneProcessor processor;
    // The test takes factory preset 0 to be the Concert Hall named on the command line.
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
    // Both prints must have equal length and be identical bit for bit in each channel.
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
    // Returns the printed length for a tempo, or 0 when the file cannot be read, so the comparison
    // below then fails.
    const auto length = [&] (const char* bpm)
    {
        const auto file = folder / (juce::String ("synced-") + bpm + ".wav").toRawUTF8();
        const auto result = render ({ "--set", "decaySync=on", "--set", "decayBars=1 bar", "--bpm", bpm,
                                      "--print-ir", file.getFullPathName() });
        EXPECT_EQ (result.exitCode, 0) << result.output;
        const auto reader = openWav (file);
        return reader != nullptr ? reader->lengthInSamples : (juce::int64) 0;
    };
    // With decay synced to one bar, a bar at 60 bpm lasts three times as long as at 180 bpm, so
    // its print must be longer.
    EXPECT_GT (length ("60"), length ("180"));

    // A path below a regular file can never be created, even by root.
    const auto blocker = folder / "plain-file";
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    const auto failed = render ({ "--print-ir", blocker.getChildFile ("ir.wav").getFullPathName() });
    // A destination that cannot be created gives exit 1 and a "Could not write" message.
    EXPECT_EQ (failed.exitCode, 1);
    EXPECT_TRUE (failed.output.contains ("Could not write")) << failed.output;

    // --print-ir takes exactly one path, and two or none is a usage error.
    EXPECT_EQ (render ({ "--print-ir", (folder / "a.wav").getFullPathName(), (folder / "b.wav").getFullPathName() }).exitCode, 2);
    EXPECT_EQ (render ({ "--print-ir" }).exitCode, 2);
}

namespace
{
// Returns an empty buffer when the file is missing or not a WAV, which sameSamples treats as no
// match.
juce::AudioBuffer<float> readAll (const juce::File& file)
{
    const auto reader = openWav (file);
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    return audio;
}

bool writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate = 48000.0)
{
    // Deletes the old file first, because the output stream would otherwise append to its existing
    // contents.
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), rate, (unsigned int) audio.getNumChannels(), 32, {}, 0));
    if (writer == nullptr)
        return false;
    // Ownership passes to the writer only once it exists, so after a failed createWriterFor the
    // unique_ptr still deletes the stream. The writer's destructor completes the file on return.
    stream.release();
    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

// A short phrase of decaying tones, different for each seed.
juce::AudioBuffer<float> phrase (int seed, int samples = 24000)
{
    juce::AudioBuffer<float> audio (2, samples);
    juce::Random random (seed);
    // The seed fixes the pitch, from 200 to 600 Hz, and the right channel's noise, so the same
    // seed always gives the same buffer.
    const auto hz = 200.0 + 400.0 * random.nextDouble();
    for (int n = 0; n < samples; ++n)
    {
        // A sine of amplitude 0.4 that decays by e^-4 per second. The default 24000 samples last
        // 0.5 s and end near 0.4 × e^-2 ≈ 0.054.
        const auto v = (float) (0.4 * std::sin (juce::MathConstants<double>::twoPi * hz * n / 48000.0) * std::exp (-4.0 * n / 48000.0));
        audio.setSample (0, n, v);
        // The right channel is 0.8 of the left plus noise of at most ±0.025, so the two channels
        // differ.
        audio.setSample (1, n, v * 0.8f + 0.05f * (random.nextFloat() - 0.5f));
    }
    return audio;
}

bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    // Mismatched shapes and empty buffers count as different, so two failed reads never pass as
    // equal.
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples() || a.getNumSamples() == 0)
        return false;
    // Compares the raw bits of each channel, so even -0.0 against 0.0 counts as a difference.
    for (int c = 0; c < a.getNumChannels(); ++c)
        if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;
    return true;
}

// Everything random in the sound: the 1970s wobble, an S&H LFO on the size, a spectral freeze.
const juce::StringArray randomSettings { "--set", "colour=1970s", "--set", "lfo1Shape=S&H", "--set", "lfo1Rate=9",
                                         "--set", "mod1Source=LFO 1", "--set", "mod1Target=Size", "--set", "mod1Depth=80",
                                         "--set", "freezeMode=Spectral", "--midi-note", "C3@0.2-0.35", "--tail", "0.4" };
} // namespace

TEST (RendererBatch, RendersEveryGoodFileAsItWouldAloneAndNamesTheBadOne)
{
    Folder folder;
    const auto first = folder / "first.wav";
    const auto broken = folder / "broken.wav";
    const auto third = folder / "third take.wav";
    // Two valid phrases of different lengths, with a text file named .wav between them.
    ASSERT_TRUE (writeFloatWav (first, phrase (1)));
    ASSERT_TRUE (broken.replaceWithText ("RIFF? no, a text file"));
    ASSERT_TRUE (writeFloatWav (third, phrase (3, 30000)));
    const auto outDir = folder / "out";

    auto args = randomSettings;
    // Two jobs render into the out folder, and each output takes its input's file name.
    args.addArray ({ "--jobs", "2", "--out-dir", outDir.getFullPathName(), first.getFullPathName(), broken.getFullPathName(),
                     third.getFullPathName() });
    const auto batch = render (args);
    // A single bad file makes the batch exit 1, and the good files are still written.
    EXPECT_EQ (batch.exitCode, 1) << batch.output;

    // One message about the bad file, by name; one line for each good one; nothing else left in the folder.
    const auto lines = juce::StringArray::fromLines (batch.output.trim());
    // The broken file must be named on exactly one line of the output.
    int mentions = 0;
    for (const auto& line : lines)
        mentions += line.contains ("broken.wav") ? 1 : 0;
    EXPECT_EQ (mentions, 1) << batch.output;
    EXPECT_TRUE (batch.output.contains (broken.getFullPathName() + " is not a WAV file")) << batch.output;
    EXPECT_TRUE (batch.output.contains ("rendered 2 of 3 files")) << batch.output;

    // Only the two good outputs may exist, under their input names, space included.
    auto written = outDir.findChildFiles (juce::File::findFilesAndDirectories, true);
    written.sort();
    ASSERT_EQ (written.size(), 2) << batch.output;
    EXPECT_EQ (written[0].getFileName(), "first.wav");
    EXPECT_EQ (written[1].getFileName(), "third take.wav");

    // The same file rendered alone, twice apart, is identical sample for sample.
    for (const auto& input : { first, third })
    {
        // Each input rendered alone with the same random settings must match the batch output bit
        // for bit, so the random parts cannot depend on the other files or on the parallel jobs.
        auto single = randomSettings;
        const auto alone = folder / ("alone " + input.getFileName()).toRawUTF8();
        single.addArray ({ input.getFullPathName(), alone.getFullPathName() });
        ASSERT_EQ (render (single).exitCode, 0);
        EXPECT_TRUE (sameSamples (readAll (alone), readAll (outDir.getChildFile (input.getFileName())))) << input.getFileName();
    }
}

TEST (RendererBatch, SkipsAFileAtAnotherRateThanTheSidechainAndATruncatedOne)
{
    Folder folder;
    const auto sidechain = folder / "sidechain.wav";
    const auto good = folder / "good.wav";
    const auto slow = folder / "slow.wav";
    const auto cut = folder / "cut.wav";
    ASSERT_TRUE (writeFloatWav (sidechain, phrase (9)));
    ASSERT_TRUE (writeFloatWav (good, phrase (1)));
    // slow.wav runs at 44.1 kHz against the 48 kHz sidechain.
    ASSERT_TRUE (writeFloatWav (slow, phrase (2), 44100.0));
    ASSERT_TRUE (writeFloatWav (cut, phrase (3)));
    juce::MemoryBlock bytes;
    ASSERT_TRUE (cut.loadFileAsData (bytes));
    // Dropping the last 800 bytes removes 100 stereo float frames, which the header still claims.
    ASSERT_TRUE (cut.replaceWithData (bytes.getData(), bytes.getSize() - 800));

    const auto outDir = folder / "out";
    const auto result = render ({ "--sidechain", sidechain.getFullPathName(), "--tail", "0.1", "--out-dir", outDir.getFullPathName(),
                                  slow.getFullPathName(), good.getFullPathName(), cut.getFullPathName() });
    EXPECT_EQ (result.exitCode, 1) << result.output;
    // Each skipped file is named with its reason, only good.wav is rendered, and the run exits 1.
    EXPECT_TRUE (result.output.contains ("the sidechain runs at 48000 Hz, " + slow.getFullPathName() + " at 44100 Hz")) << result.output;
    EXPECT_TRUE (result.output.contains (cut.getFullPathName() + " is truncated")) << result.output;
    EXPECT_TRUE (result.output.contains ("rendered 1 of 3 files")) << result.output;
    const auto written = outDir.findChildFiles (juce::File::findFilesAndDirectories, true);
    ASSERT_EQ (written.size(), 1);
    EXPECT_EQ (written[0].getFileName(), "good.wav");
}

TEST (RendererBatch, RefusesBatchesThatWouldOverwriteTheirOwnInputsOrEachOther)
{
    Folder folder;
    const auto a = folder / "a.wav";
    ASSERT_TRUE (writeFloatWav (a, phrase (1)));
    const auto sub = folder / "sub";
    sub.createDirectory();
    const auto otherA = sub.getChildFile ("a.wav");
    ASSERT_TRUE (writeFloatWav (otherA, phrase (2)));
    const auto before = a.loadFileAsString();

    // An out folder that holds the input would overwrite it, so it is refused with exit 2.
    EXPECT_EQ (render ({ "--out-dir", folder.dir.getFullPathName(), a.getFullPathName() }).exitCode, 2);
    // Two inputs both named a.wav, from different folders, would collide in one out folder.
    EXPECT_EQ (render ({ "--out-dir", (folder / "out").getFullPathName(), a.getFullPathName(), otherA.getFullPathName() }).exitCode, 2);
    // An --out-dir with no inputs and --jobs 0 are usage errors as well.
    EXPECT_EQ (render ({ "--out-dir", (folder / "out").getFullPathName() }).exitCode, 2);
    EXPECT_EQ (render ({ "--jobs", "0", "--out-dir", (folder / "out").getFullPathName(), a.getFullPathName() }).exitCode, 2);
    // No refusal may touch the input or create the out folder.
    EXPECT_EQ (a.loadFileAsString(), before);
    EXPECT_FALSE ((folder / "out").exists());
}

TEST (Renderer, ATruncatedWavFailsAndSaysHowMuchIsMissing)
{
    Folder folder;
    const auto whole = folder / "whole.wav";
    // 48000 frames (1 s) of stereo 32-bit float, at 8 bytes a frame.
    ASSERT_TRUE (writeFloatWav (whole, phrase (1, 48000)));
    juce::MemoryBlock bytes;
    ASSERT_TRUE (whole.loadFileAsData (bytes));
    // Cut 0.25 s (12000 stereo float frames of 8 bytes) off the end, as an interrupted download would.
    const auto cut = folder / "cut.wav";
    ASSERT_TRUE (cut.replaceWithData (bytes.getData(), bytes.getSize() - 12000 * 8));

    const auto out = folder / "out.wav";
    const auto result = render ({ cut.getFullPathName(), out.getFullPathName() });
    EXPECT_EQ (result.exitCode, 1) << result.output;
    EXPECT_TRUE (result.output.contains ("truncated")) << result.output;
    // The message gives the shortfall in seconds to three decimals and in samples.
    EXPECT_TRUE (result.output.contains ("0.250 s (12000 samples) are missing")) << result.output;
    EXPECT_FALSE (out.exists());

    // The analyser refuses the truncated file with exit 1, while the whole file renders with exit
    // 0, so the failure comes from the cut alone.
    EXPECT_EQ (render ({ "--analyze", cut.getFullPathName() }).exitCode, 1);
    EXPECT_EQ (render ({ "--tail", "0", whole.getFullPathName(), out.getFullPathName() }).exitCode, 0);
}

TEST (Renderer, AbsurdInputLevelsNeitherRingOnNorPassUnreported)
{
    Folder folder;
    const auto out = folder / "out.wav";

    // One sample of 1e30 in a quiet phrase: read as silence, so the tail carries nothing of it.
    auto spike = phrase (1, 24000);
    // The phrase is brought down to at most 0.004 before the spike goes in at 0.1 s, with opposite
    // signs on the two channels.
    spike.applyGain (0.01f);
    spike.setSample (0, 4800, 1.0e30f);
    spike.setSample (1, 4800, -1.0e30f);
    const auto spikeFile = folder / "spike.wav";
    ASSERT_TRUE (writeFloatWav (spikeFile, spike));
    // Even with a 6 s decay and gain matching on, the output must peak below 0.1 and print no
    // warning.
    auto result = render ({ "--set", "decay=6", "--set", "gainMatch=on", "--tail", "1", spikeFile.getFullPathName(), out.getFullPathName() });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    auto rendered = readAll (out);
    ASSERT_GT (rendered.getNumSamples(), 48000);
    EXPECT_LT (rendered.getMagnitude (0, rendered.getNumSamples()), 0.1f) << result.output;
    EXPECT_FALSE (result.output.contains ("warning")) << result.output;

    // +40 dBFS of real (finite, below the limit) material passes, and the summary says so.
    auto loud = phrase (2, 24000);
    // A gain of 250 raises the 0.4 peak to 100, which is 40 dB above full scale.
    loud.applyGain (250.0f);
    const auto loudFile = folder / "loud.wav";
    ASSERT_TRUE (writeFloatWav (loudFile, loud));
    result = render ({ "--tail", "0.2", loudFile.getFullPathName(), out.getFullPathName() });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    EXPECT_TRUE (result.output.contains ("warning: the output peaks")) << result.output;
    // 15.85 is about +24 dB, since 20·log10 (15.85) ≈ 24.
    EXPECT_GT (readAll (out).getMagnitude (0, 24000), 15.85f); // over +24 dBFS
}

TEST (RendererAnalysis, AnalysesAPrintedResponseAsTableJsonAndPicture)
{
    Folder folder;
    const auto ir = folder / "hall.wav";
    const auto picture = folder / "hall.png";
    // A single run prints the response, analyses it and draws a 900×640 picture.
    const auto printed = render ({ "--preset", "Concert Hall", "--set", "decay=2", "--print-ir", ir.getFullPathName(), "--analyze",
                                   "--plot", picture.getFullPathName(), "--plot-size", "900x640" });
    ASSERT_EQ (printed.exitCode, 0) << printed.output;
    // The table must name its measures, the bands from 125 Hz to 8 kHz and a broadband row, and
    // report what it wrote.
    for (const auto* text : { "band", "EDT", "T30", "C80", "125 Hz", "8 kHz", "broadband", "wrote" })
        EXPECT_TRUE (printed.output.contains (text)) << text << "\n" << printed.output;

    const auto image = juce::ImageFileFormat::loadFrom (picture);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 900);
    EXPECT_EQ (image.getHeight(), 640);

    // The 1 kHz curve in the file lies where its T30 puts it: 30 dB down half a T30 after time zero.
    juce::AudioBuffer<float> response;
    double rate = 0.0;
    {
        const auto reader = openWav (ir);
        ASSERT_NE (reader, nullptr);
        rate = reader->sampleRate;
        response.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&response, 0, response.getNumSamples(), 0, true, true);
    }
    // Rebuilds the same analysis and layout in-process to predict where the 1 kHz curve is drawn.
    const auto analysis = RoomAcoustics::analyse (response, rate);
    const auto geometry = DecayPlot::layout (analysis, 900, 640);
    // Index 3 is the 1 kHz band, and its colour comes from the same index.
    const auto& kilohertz = analysis.bands[3];
    ASSERT_TRUE (kilohertz.t30.has_value());
    const auto colour = DecayPlot::bandColour (3, analysis.bands.size());
    for (const auto fraction : { 0.25, 0.5 })
    {
        // At a fraction f of T30 the fitted decay is 60·f dB down: -15 dB at a quarter and -30 dB
        // at half.
        const auto expected = geometry.decayPoint (fraction * *kilohertz.t30, -60.0 * fraction);
        const auto x = juce::roundToInt (expected.x);
        int found = -1;
        for (int dy = 0; dy < 20 && found < 0; ++dy) // nearest pixel of the band's colour, up or down the column
            for (const auto y : { juce::roundToInt (expected.y) + dy, juce::roundToInt (expected.y) - dy })
            {
                const auto p = image.getPixelAt (x, y);
                // A pixel matches when each colour channel is within 13 of the band colour, which
                // allows for anti-aliased edges.
                if (std::abs (p.getRed() - colour.getRed()) < 14 && std::abs (p.getGreen() - colour.getGreen()) < 14
                    && std::abs (p.getBlue() - colour.getBlue()) < 14)
                    found = y;
            }
        // Fails when no matching pixel lies within 19 pixels either way. The tolerance below
        // treats the plot area's height as 80 dB.
        ASSERT_GE (found, 0) << fraction;
        // Within 3 dB: a printed decay bends a little around its straight fit.
        EXPECT_LT (std::abs ((float) found - expected.y), 3.0f * geometry.decayArea.getHeight() / 80.0f) << fraction;
    }

    const auto json = render ({ "--analyze", ir.getFullPathName(), "--json" });
    ASSERT_EQ (json.exitCode, 0) << json.output;
    // The JSON is parsed from the whole output, so --json must print nothing else.
    const auto parsed = juce::JSON::parse (json.output);
    ASSERT_TRUE (parsed.isObject()) << json.output;
    EXPECT_DOUBLE_EQ ((double) parsed["sampleRate"], 48000.0);
    const auto* bands = parsed["bands"].getArray();
    ASSERT_NE (bands, nullptr);
    // Seven bands and a broadband entry last, eight in all.
    ASSERT_EQ (bands->size(), 8);
    EXPECT_EQ ((*bands)[7]["band"].toString(), "broadband");
    for (const auto& band : *bands)
    {
        EXPECT_GT ((double) band["dynamicRangeDb"], 40.0) << json.output; // a printed response ends at -90 dBFS
        // The engine's decay setting is its reverberation time: the mid bands come close to it.
        if (band["band"].toString() == "1 kHz")
        {
            EXPECT_NEAR ((double) band["t30Seconds"], 2.0, 0.6) << json.output;
        }
        // Every band must report T30 and C80 as numbers.
        EXPECT_TRUE (band["t30Seconds"].isDouble() && band["c80Db"].isDouble()) << json.output;
    }
}

TEST (RendererAnalysis, NamesWhatItCannotUse)
{
    Folder folder;
    const auto notWav = folder / "notes.txt";
    notWav.replaceWithText ("text");
    const auto ir = folder / "ir.wav";
    // A mono 0.1 s buffer, silent except for a NaN at sample 10.
    juce::AudioBuffer<float> nan (1, 4800);
    nan.clear();
    nan.setSample (0, 10, std::numeric_limits<float>::quiet_NaN());
    ASSERT_TRUE (writeFloatWav (ir, nan));

    struct Case { juce::StringArray args; int exitCode; };
    // Exit 2 is expected for analysis options without --analyze, for --analyze with no file, two
    // files, a 10x10 plot, --set or --out-dir. Exit 1 is expected for a missing file, a text file,
    // or the NaN response with a plot.
    const std::vector<Case> cases {
        { { "--json", ir.getFullPathName() }, 2 },
        { { "--plot", (folder / "p.png").getFullPathName(), ir.getFullPathName(), (folder / "o.wav").getFullPathName() }, 2 },
        { { "--analyze" }, 2 },
        { { "--analyze", ir.getFullPathName(), notWav.getFullPathName() }, 2 },
        { { "--analyze", "--plot-size", "10x10", ir.getFullPathName() }, 2 },
        { { "--analyze", "--set", "decay=2", ir.getFullPathName() }, 2 },
        { { "--analyze", "--out-dir", folder.dir.getFullPathName(), ir.getFullPathName() }, 2 },
        { { "--analyze", (folder / "missing.wav").getFullPathName() }, 1 },
        { { "--analyze", notWav.getFullPathName() }, 1 },
        { { "--analyze", ir.getFullPathName(), "--plot", (folder / "p.png").getFullPathName() }, 1 },
    };
    for (const auto& c : cases)
    {
        const auto result = render (c.args);
        EXPECT_EQ (result.exitCode, c.exitCode) << c.args.joinIntoString (" ") << "\n" << result.output;
        EXPECT_TRUE (result.output.startsWith ("mirravane-render: ")) << result.output;
    }
    // No case, the NaN one included, may leave a picture behind.
    EXPECT_FALSE ((folder / "p.png").exists());
}
