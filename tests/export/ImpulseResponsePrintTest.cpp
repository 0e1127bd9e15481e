/*
 * Tests printing the reverb's impulse response to a WAV file. It covers the render length from
 * decay and predelay, file naming and placement, the written format and trimming, tempo sync,
 * repeatability, and what failed writes leave on disk. Files go to a unique temporary folder that
 * the fixture deletes. Helpers read a WAV back into a buffer, give the processor a fixed tempo
 * through a play head, and fake a full disk with a file size limit. Most checks compare a printed
 * file against Print::renderResponse or against another print.
 */
#include "export/ImpulseResponsePrint.h"

#include "processor/TestHelpers.h"
#include "UniqueFolder.h"
#include "presets/Presets.h"
#include "processor/ParamIDs.h"
#include "processor/PluginProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sys/resource.h>

namespace
{
namespace Print = ImpulseResponsePrint;

// Holds what readWav gets from a file. When the file cannot be read, opened stays false and
// everything else stays at zero.
struct WavContents
{
    bool opened = false;
    double sampleRate = 0.0;
    unsigned int bitsPerSample = 0;
    bool isFloat = false;
    int numChannels = 0;
    juce::AudioBuffer<float> samples;
};

WavContents readWav (const juce::File& file)
{
    WavContents contents;
    juce::WavAudioFormat wav;
    // The reader is handed the stream and deletes it if opening fails.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));
    if (reader == nullptr)
        return contents;

    contents.opened = true;
    contents.sampleRate = reader->sampleRate;
    contents.bitsPerSample = reader->bitsPerSample;
    contents.isFloat = reader->usesFloatingPointData;
    contents.numChannels = (int) reader->numChannels;
    contents.samples.setSize (contents.numChannels, (int) reader->lengthInSamples);
    // Both channel flags are true, so the left and right of a stereo file fill channels 0 and 1.
    reader->read (&contents.samples, 0, (int) reader->lengthInSamples, 0, true, true);
    return contents;
}

// A bit-exact comparison, so a print matches only a render with the same settings and rate.
bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;

    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (! juce::exactlyEqual (a.getSample (c, i), b.getSample (c, i)))
                return false;

    return true;
}

// First index after the impulse at which either channel moves beyond `level`, or -1.
int firstIndexAbove (const juce::AudioBuffer<float>& buffer, float level)
{
    // Starts at index 1, so the impulse slot at index 0 is never counted.
    for (int i = 1; i < buffer.getNumSamples(); ++i)
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            if (std::abs (buffer.getSample (c, i)) > level)
                return i;

    return -1;
}

// Scans back from the end and stops before index 0, returning 0 when no later sample is above
// level.
int lastIndexAbove (const juce::AudioBuffer<float>& buffer, float level)
{
    for (int i = buffer.getNumSamples(); --i > 0;)
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            if (std::abs (buffer.getSample (c, i)) > level)
                return i;

    return 0;
}

// Reports only tempo and time signature; every other field stays unset.
struct FixedPlayHead final : juce::AudioPlayHead
{
    FixedPlayHead (double tempo, int numerator, int denominator) : bpm (tempo), num (numerator), den (denominator) {}

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        info.setTimeSignature (TimeSignature { num, den });
        return info;
    }

    double bpm;
    int num, den;
};

// Prepares the processor as a host does (rate details first, then prepareToPlay).
void prepare (MirravaneProcessor& processor, double sampleRate)
{
    processor.setRateAndBufferSizeDetails (sampleRate, 512);
    processor.prepareToPlay (sampleRate, 512);
}

void processSilence (MirravaneProcessor& processor, int numBlocks)
{
    // Sized to the larger channel count so processBlock can write every output channel. It is
    // cleared before each block because processing happens in place.
    const auto channels = juce::jmax (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer (channels, 512);
    juce::MidiBuffer midi;

    for (int b = 0; b < numBlocks; ++b)
    {
        buffer.clear();
        processor.processBlock (buffer, midi);
    }
}

// Plays one block with the host at the given tempo, so the processor publishes it.
void playAtTempo (MirravaneProcessor& processor, double bpm, int num, int den)
{
    FixedPlayHead head (bpm, num, den);
    // The play head is a local, so it is detached before it goes out of scope.
    processor.setPlayHead (&head);
    processSilence (processor, 1);
    processor.setPlayHead (nullptr);
}

// Points HOME somewhere else for the lifetime of the object; the user's music folder follows it.
struct ScopedHome
{
    explicit ScopedHome (const juce::File& home)
    {
        // A missing HOME is remembered as empty, and HOME is unset again on exit.
        if (const auto* current = std::getenv ("HOME"))
            previous = current;
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedHome()
    {
        if (previous.isNotEmpty())
            ::setenv ("HOME", previous.toRawUTF8(), 1);
        else
            ::unsetenv ("HOME");
    }

    juce::String previous;
};

// Makes any write that grows a file beyond `bytes` fail, as a full disk would (works for root too).
struct ScopedFileSizeLimit
{
    explicit ScopedFileSizeLimit (rlim_t bytes)
    {
        ::getrlimit (RLIMIT_FSIZE, &previous);
        // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of ending the
        // process.
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        auto limited = previous;
        limited.rlim_cur = bytes;
        // Only the soft limit is lowered, which any user may do. active tells the test whether the
        // limit took effect.
        active = ::setrlimit (RLIMIT_FSIZE, &limited) == 0;
    }

    ~ScopedFileSizeLimit()
    {
        ::setrlimit (RLIMIT_FSIZE, &previous);
        std::signal (SIGXFSZ, previousHandler);
    }

    rlimit previous {};
    void (*previousHandler) (int) = nullptr;
    bool active = false;
};

class ImpulseResponsePrintTest : public ::testing::Test
{
protected:
    // Removes every file a test wrote.
    ~ImpulseResponsePrintTest() override { folder.deleteRecursively(); }

    juce::File print (const juce::String& name)
    {
        const auto file = folder.getChildFile (name);
        // Returns the path even when the render failed, after recording that failure.
        const auto result = Print::render (processor, file);
        EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
        return file;
    }

    juce::File folder = uniqueTempFolder ("irprint");
    MirravaneProcessor processor;
};
} // namespace

TEST (ImpulseResponsePrintLength, CoversDecayAndPredelayWithinLimits)
{
    // The cases fit 1.3 × decay + predelay + 0.5 s, capped at 30 s. For example, 2.5 s and 20 ms
    // give 3.25 + 0.02 + 0.5 = 3.77, and a decay of 0 still gives 0.5.
    struct Case { float decay, predelay; double seconds; };
    const Case cases[] {
        { 2.5f, 20.0f, 3.77 },
        { 0.1f, 0.0f, 0.63 },
        { 20.0f, 250.0f, 26.75 },
        { 30.0f, 0.0f, 30.0 },    // 39.5 s asked
        { 30.0f, 2000.0f, 30.0 },
        { 0.0f, 0.0f, 0.5 },
    };

    for (const auto& c : cases)
    {
        ReverbEngine::Params params;
        params.decay = c.decay;
        params.predelay = c.predelay;
        EXPECT_NEAR (Print::renderLengthSeconds (params), c.seconds, 1.0e-6) << c.decay << " s, " << c.predelay << " ms";
    }
}

TEST (ImpulseResponsePrintLength, ReadsTheKnobsThroughTheEngineRecord)
{
    MirravaneProcessor processor;
    test::set (processor, ParamID::decay, 2.5f);
    test::set (processor, ParamID::predelay, 20.0f);
    // The same 3.77 s as the direct case, so engineParams carries both knobs into the engine
    // record.
    EXPECT_NEAR (Print::renderLengthSeconds (Print::engineParams (processor)), 3.77, 1.0e-5);

    test::set (processor, ParamID::decay, 30.0f);
    EXPECT_DOUBLE_EQ (Print::renderLengthSeconds (Print::engineParams (processor)), 30.0);
}

TEST (ImpulseResponsePrintExtension, AnyOtherExtensionBecomesWav)
{
    const auto folder = juce::File ("/somewhere/irs");
    // Any extension other than .wav, in any letter case, is replaced, and a name without one gains
    // .wav. In take.2, the .2 counts as an extension.
    const std::pair<const char*, const char*> cases[] {
        { "My IR", "My IR.wav" },
        { "room.aiff", "room.wav" },
        { "hall.wav", "hall.wav" },
        { "HALL.WAV", "HALL.WAV" },
        { "take.2", "take.wav" },
    };

    for (const auto& [chosen, written] : cases)
        EXPECT_EQ (Print::withWavExtension (folder.getChildFile (chosen)), folder.getChildFile (written)) << chosen;
}

TEST_F (ImpulseResponsePrintTest, SuggestsPresetModeAndDecayInTheName)
{
    // With no preset name set, the defaults give Init, mode Hall and decay 2.5 s, written with one
    // decimal.
    EXPECT_EQ (Print::suggestedFileName (processor), "Mirravane Init Hall 2.5s.wav");

    processor.apvts.state.setProperty (Presets::presetNameProperty, "Dark Plate", nullptr);
    test::set (processor, ParamID::mode, 1.0f);
    test::set (processor, ParamID::decay, 4.0f);
    EXPECT_EQ (Print::suggestedFileName (processor), "Mirravane Dark Plate Plate 4.0s.wav");

    // Colon, slash and question mark are dropped from the preset name, so Verb: A/B? becomes Verb
    // AB.
    processor.apvts.state.setProperty (Presets::presetNameProperty, "Verb: A/B?", nullptr);
    test::set (processor, ParamID::mode, 4.0f);
    test::set (processor, ParamID::decay, 12.0f);
    EXPECT_EQ (Print::suggestedFileName (processor), "Mirravane Verb AB Cathedral 12.0s.wav");
}

TEST_F (ImpulseResponsePrintTest, SuggestedFileIsInAnIrFolderOfTheMusicFolder)
{
    // With HOME inside the test folder, the music folder is its Music child. Asking for a
    // suggestion creates the IR folder but not the file.
    const ScopedHome home (folder);
    const auto suggested = Print::suggestedFile (processor);

    const auto irFolder = folder.getChildFile ("Music").getChildFile ("Mirravane IRs");
    EXPECT_EQ (suggested, irFolder.getChildFile ("Mirravane Init Hall 2.5s.wav"));
    EXPECT_TRUE (irFolder.isDirectory());
    EXPECT_FALSE (suggested.exists());
}

TEST_F (ImpulseResponsePrintTest, SuggestionSurvivesAFolderThatCannotBeCreated)
{
    const auto blocker = folder.getChildFile ("blocker");
    // A plain file used as HOME means Music cannot be created beneath it, yet the suggestion still
    // names the file and its folder.
    ASSERT_TRUE (blocker.replaceWithText ("not a folder"));

    const ScopedHome home (blocker);
    const auto suggested = Print::suggestedFile (processor);

    EXPECT_EQ (suggested.getFileName(), "Mirravane Init Hall 2.5s.wav");
    EXPECT_EQ (suggested.getParentDirectory().getFileName(), "Mirravane IRs");
    EXPECT_FALSE (suggested.getParentDirectory().exists());
}

TEST_F (ImpulseResponsePrintTest, WritesTheWetResponseAsStereo32BitFloat)
{
    const auto file = print ("defaults.wav");
    const auto contents = readWav (file);

    ASSERT_TRUE (contents.opened);
    EXPECT_EQ (contents.numChannels, 2);
    EXPECT_EQ (contents.bitsPerSample, 32u);
    EXPECT_TRUE (contents.isFloat);
    // A never-prepared processor renders at 48 kHz, and the file holds exactly that render.
    EXPECT_TRUE (sameSamples (contents.samples, Print::renderResponse (Print::engineParams (processor), 48000.0)));

    // The response, not the impulse: no dry sample at the start, and a tail of more than the 100 ms margin.
    EXPECT_LT (std::abs (contents.samples.getSample (0, 0)), 0.5f);
    // More than 48000 samples means more than one second.
    EXPECT_GT (contents.samples.getNumSamples(), 48000);
    EXPECT_GT (contents.samples.getMagnitude (0, contents.samples.getNumSamples()), 0.01f);
}

TEST_F (ImpulseResponsePrintTest, RendersAtThePreparedRateOr48kHz)
{
    // Before prepare is called, the rate falls back to 48 kHz.
    EXPECT_DOUBLE_EQ (Print::sampleRateFor (processor), 48000.0);
    EXPECT_DOUBLE_EQ (readWav (print ("never prepared.wav")).sampleRate, 48000.0);

    for (const auto rate : { 44100.0, 96000.0 })
    {
        prepare (processor, rate);
        EXPECT_DOUBLE_EQ (Print::sampleRateFor (processor), rate);
        const auto contents = readWav (print ("prepared " + juce::String (rate) + ".wav"));
        EXPECT_DOUBLE_EQ (contents.sampleRate, rate);
        EXPECT_TRUE (sameSamples (contents.samples, Print::renderResponse (Print::engineParams (processor), rate)));
    }
}

TEST_F (ImpulseResponsePrintTest, EndsATenthOfASecondAfterTheLastSampleAboveMinus90dB)
{
    const auto contents = readWav (print ("trimmed.wav"));
    const auto& samples = contents.samples;

    const auto lastAudible = lastIndexAbove (samples, Print::audibleThreshold);
    ASSERT_GT (lastAudible, 0);
    // 4800 samples is 100 ms at 48 kHz, counted from the last sample above the threshold.
    EXPECT_EQ (samples.getNumSamples(), lastAudible + 4800);
    // 3.76 s is the full render at the defaults (1.3 × 2.5 + 0.01 + 0.5), so trimming removed part
    // of it.
    EXPECT_LT (samples.getNumSamples(), (int) (3.76 * 48000.0)); // shorter than the render
}

TEST_F (ImpulseResponsePrintTest, TailStillAudibleAtTheEndKeepsTheFullLength)
{
    // A 30 s decay at 22050 Hz, with the bass ringing twice as long, hits the 30 s cap while still
    // audible. So nothing is trimmed: the file holds 30 × 22050 samples and is still above the
    // threshold in its last 100.
    prepare (processor, 22050.0);
    test::set (processor, ParamID::decay, 30.0f);
    test::set (processor, ParamID::bassMult, 2.0f); // the bass rings for twice the decay

    const auto contents = readWav (print ("long.wav"));
    EXPECT_EQ (contents.samples.getNumSamples(), (int) (30.0 * 22050.0));
    EXPECT_GT (contents.samples.getMagnitude (contents.samples.getNumSamples() - 100, 100), Print::audibleThreshold);
}

TEST (ImpulseResponsePrintTrim, KeepsATenthOfASecondAfterTheLastAudibleSample)
{
    struct Case { int index, channel; float level; int expected; };
    // Each buffer is one second at 48 kHz with a unit impulse at index 0. The expected length is
    // the last index above the threshold plus 4800, at most 48000: 1000 + 4800 = 5800, while 47000
    // + 4800 is cut to 48000.
    const Case cases[] {
        { 0, 0, 0.0f, 4800 },                     // silence after the impulse: 100 ms from the start
        { 1000, 1, 0.001f, 5800 },                // the right channel counts as much as the left
        { 2000, 0, Print::audibleThreshold, 4800 }, // exactly -90 dBFS is not above it
        { 2000, 0, -4.0e-5f, 6800 },              // magnitude, not sign
        { 47000, 0, 0.001f, 48000 },              // the margin never runs past the render
        { 47999, 1, 0.5f, 48000 },
    };

    for (const auto& c : cases)
    {
        juce::AudioBuffer<float> buffer (2, 48000);
        buffer.clear();
        buffer.setSample (0, 0, 1.0f);
        buffer.setSample (c.channel, c.index, c.level);
        EXPECT_EQ (Print::trimmedLength (buffer, 48000.0), c.expected) << c.index << " " << c.level;
    }
}

TEST_F (ImpulseResponsePrintTest, PredelayStartsTheResponseOnTime)
{
    struct Case { bool sync; int note; double bpm; float knobMs; int expectedStart; };
    // Expected starts in samples at 48 kHz: 200 ms is 9600, 500 ms is 24000 and 333 ms is 16000.
    const Case cases[] {
        { false, 0, 120.0, 0.0f, 0 },
        { false, 0, 120.0, 200.0f, 9600 },
        { true, 10, 120.0, 10.0f, 24000 },   // "1/4" at 120 bpm: 500 ms, beyond the knob's range
        { true, 7, 90.0, 10.0f, 16000 },     // "1/8" at 90 bpm: 333 ms
    };

    for (const auto& c : cases)
    {
        // A fresh processor per case, so no tempo or setting from the previous case carries over.
        MirravaneProcessor p;
        prepare (p, 48000.0);
        test::set (p, ParamID::predelay, c.knobMs);
        test::set (p, ParamID::predelaySync, c.sync ? 1.0f : 0.0f);
        test::set (p, ParamID::predelayNote, (float) c.note);
        // Sync uses the tempo the processor published while playing this block.
        playAtTempo (p, c.bpm, 4, 4);

        const auto file = folder.getChildFile ("predelay.wav");
        ASSERT_TRUE (Print::render (p, file).wasOk());
        // Allows 3 samples either way. If no sample exceeds 1e-4, the −1 result is read as a start
        // at 0.
        const auto start = juce::jmax (0, firstIndexAbove (readWav (file).samples, 1.0e-4f));
        EXPECT_NEAR (start, c.expectedStart, 3) << c.knobMs << " ms, sync " << c.sync;
    }
}

TEST_F (ImpulseResponsePrintTest, TempoSyncedDecayFollowsTheHostTempo)
{
    prepare (processor, 48000.0);
    test::set (processor, ParamID::decaySync, 1.0f);
    test::set (processor, ParamID::decayBars, 2.0f); // "1 bar"

    // One bar of 4/4 at 120 bpm is four 0.5 s beats, 2 s; at 60 bpm it is 4 s. 6/8 at 120 bpm is
    // six eighths, or three beats, 1.5 s.
    playAtTempo (processor, 120.0, 4, 4);
    EXPECT_FLOAT_EQ (Print::engineParams (processor).decay, 2.0f);
    const auto fast = readWav (print ("120.wav")).samples;

    playAtTempo (processor, 60.0, 4, 4);
    EXPECT_FLOAT_EQ (Print::engineParams (processor).decay, 4.0f);
    const auto slow = readWav (print ("60.wav")).samples;

    playAtTempo (processor, 120.0, 6, 8);
    EXPECT_FLOAT_EQ (Print::engineParams (processor).decay, 1.5f);
    const auto compound = readWav (print ("6-8.wav")).samples;

    // A longer decay rings longer: each print outlasts the shorter one by a clear margin.
    EXPECT_GT (slow.getNumSamples(), fast.getNumSamples() + 24000);
    EXPECT_GT (fast.getNumSamples(), compound.getNumSamples() + 6000);

    // The decay knob no longer matters while synced.
    test::set (processor, ParamID::decay, 20.0f);
    // The last published tempo is still 6/8 at 120, so this print must equal the compound one.
    EXPECT_TRUE (sameSamples (readWav (print ("knob moved.wav")).samples, compound));
}

TEST_F (ImpulseResponsePrintTest, SecondPrintOfTheSameSettingIsIdentical)
{
    // Each colour is printed twice; the two files must match byte for byte.
    for (const auto colour : { 0, 1, 2 })
    {
        test::set (processor, ParamID::colour, (float) colour);
        const auto first = print ("first " + juce::String (colour) + ".wav");
        const auto second = print ("second " + juce::String (colour) + ".wav");
        EXPECT_TRUE (first.hasIdenticalContentTo (second)) << ReverbEngine::colourNames[colour];
    }
}

TEST_F (ImpulseResponsePrintTest, OutputStagesFreezeAndLiveModulationAreLeftOut)
{
    const auto reference = print ("reference.wav");

    // Prepared at 48 kHz so the rate matches the unprepared reference.
    prepare (processor, 48000.0);
    test::set (processor, ParamID::mix, 0.0f);
    test::set (processor, ParamID::freeze, 1.0f);
    test::set (processor, ParamID::duck, 100.0f);
    test::set (processor, ParamID::tailEqGain, -18.0f);
    test::set (processor, ParamID::gainMatch, 1.0f);
    test::set (processor, ParamID::modSource[0], 1.0f);  // "LFO 1"
    test::set (processor, ParamID::modTarget[0], 1.0f);  // "Size"
    test::set (processor, ParamID::modDepth[0], 100.0f);
    // Twenty blocks give the modulation time to move the size target away from the knob.
    processSilence (processor, 20);

    // Guards the check below: unless the modulated value differs from the knob, an identical print
    // would prove nothing.
    ASSERT_GT (std::abs (processor.modTargetNorm[ModMatrix::sizeTarget].load()
                         - processor.apvts.getParameter (ParamID::size)->getValue()), 0.01f);

    EXPECT_TRUE (print ("live settings.wav").hasIdenticalContentTo (reference));
}

TEST_F (ImpulseResponsePrintTest, ReplacesAnExistingFileCompletely)
{
    const auto target = folder.getChildFile ("existing.wav");
    {
        // 8 MiB of seeded random bytes, far larger than the print, so any leftover tail of the old
        // file would break the match.
        juce::MemoryBlock junk (8 * 1024 * 1024);
        juce::Random random (7);
        random.fillBitsRandomly (junk.getData(), junk.getSize());
        ASSERT_TRUE (target.replaceWithData (junk.getData(), junk.getSize()));
    }

    ASSERT_TRUE (Print::render (processor, target).wasOk());
    const auto fresh = print ("fresh.wav");

    EXPECT_TRUE (target.hasIdenticalContentTo (fresh));
    // Two entries whether or not hidden files are counted: the target and fresh.wav. A hidden
    // temporary would show only in the second count.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 2);
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 2); // no temporary left behind
}

TEST_F (ImpulseResponsePrintTest, UnwritablePlaceFailsWithTheMessageText)
{
    const auto blocker = folder.getChildFile ("blocker");
    ASSERT_TRUE (blocker.replaceWithText ("a file, not a folder"));
    const auto existingFolder = folder.getChildFile ("a folder.wav");
    ASSERT_TRUE (existingFolder.createDirectory());

    // One target lies under a file posing as a folder; the other is an existing folder. Both must
    // fail with the path in the message, and nothing may be created or changed.
    for (const auto& target : { blocker.getChildFile ("IRs").getChildFile ("hall.wav"), existingFolder })
    {
        const auto result = Print::render (processor, target);
        EXPECT_TRUE (result.failed());
        EXPECT_EQ (result.getErrorMessage(), "Could not write " + target.getFullPathName());
    }

    EXPECT_FALSE (blocker.getChildFile ("IRs").exists());
    EXPECT_TRUE (existingFolder.isDirectory());
    EXPECT_EQ (blocker.loadFileAsString(), "a file, not a folder");
    EXPECT_EQ (Print::failureMessage (blocker), "Could not write " + blocker.getFullPathName());
    EXPECT_STREQ (Print::failureTitle, "Print IR");
}

TEST_F (ImpulseResponsePrintTest, WriteFailingHalfWayLeavesTheEarlierPrintUntouched)
{
    const auto target = print ("hall.wav");
    juce::MemoryBlock before;
    ASSERT_TRUE (target.loadFileAsData (before));

    test::set (processor, ParamID::decay, 10.0f); // a much larger file than the limit below
    juce::Result result = juce::Result::ok();
    {
        // The limit holds only inside this block, so reading the file back afterwards is not
        // affected.
        const ScopedFileSizeLimit limit (256 * 1024);
        ASSERT_TRUE (limit.active);
        result = Print::render (processor, target);
    }

    EXPECT_TRUE (result.failed());
    EXPECT_EQ (result.getErrorMessage(), "Could not write " + target.getFullPathName());

    juce::MemoryBlock after;
    ASSERT_TRUE (target.loadFileAsData (after));
    // The earlier print is unchanged byte for byte, so the failed write never touched it.
    EXPECT_TRUE (after == before);
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1); // no partial temporary
}
