/*
 * Exercises TailCapture, which keeps a ring of the newest stereo samples and renders a chosen span
 * of them to a 24-bit WAV, either directly through render or on a worker through requestRender.
 * Helpers feed deterministic signals block by block as an audio callback would, poll the request
 * state until it leaves pending, and read written files back for exact sample checks. Each fixture
 * test prepares the capture at a rate, pushes audio, renders, then inspects the outcome, the file
 * and the folder. Preparing comes before any request can start, and a fresh prepare discards what
 * was pushed. Trimming, fades, the -1 dB peak and file naming are also tested through shapeTail
 * and fileFor called on the class.
 */
#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include "UniqueFolder.h"
#include "export/TailCapture.h"

#include <csignal>
#include <functional>
#include <memory>
#include <sys/resource.h>
#include <vector>

namespace
{
using Signal = std::function<float (juce::int64 index, int channel)>;

// Feeds the capture as the processor does: block by block, left and right.
void pushSignal (TailCapture& capture, double rate, double seconds, const Signal& signal, juce::int64 firstIndex = 0,
                 int blockSize = 512, bool mono = false)
{
    // Rounds the duration to a whole sample count, so 1 s at 44100 Hz is exactly 44100 samples and
    // the write position checks can compare exactly.
    const auto total = (juce::int64) std::llround (seconds * rate);
    std::vector<float> left ((size_t) blockSize), right ((size_t) blockSize);

    // The last block is cut to whatever remains, so block sizes that do not divide the total, such
    // as 333 or 61, still push exactly total samples.
    for (juce::int64 done = 0; done < total; done += blockSize)
    {
        const int n = (int) std::min ((juce::int64) blockSize, total - done);

        for (int i = 0; i < n; ++i)
        {
            // Samples are indexed from firstIndex, so consecutive calls continue one signal
            // without a gap, as the ramp test does with its running offsets.
            left[(size_t) i] = signal (firstIndex + done + i, 0);
            right[(size_t) i] = signal (firstIndex + done + i, 1);
        }

        // With mono set the right pointer is null; the wrap test expects the right output to then
        // match the left source.
        capture.push (left.data(), mono ? nullptr : right.data(), n);
    }
}

float silence (juce::int64, int) { return 0.0f; }

float noise (juce::int64 index, int channel)
{
    // Seeds a fresh generator from index and channel, so each sample is reproducible whatever the
    // block size or call order, and the two channels differ because their seeds differ.
    juce::Random r ((juce::int64) index * 2 + channel);
    return r.nextFloat() - 0.5f;
}

// Waits for the worker without asserting on how long it takes (the bound only stops a hang).
bool waitUntilSettled (const TailCapture& capture)
{
    // 12000 polls of 5 ms give a ceiling of about 60 s before the helper gives up and reports the
    // render as still pending.
    for (int i = 0; i < 12000 && capture.getRequestState() == TailCapture::pending; ++i)
        juce::Thread::sleep (5);

    return capture.getRequestState() != TailCapture::pending;
}

std::unique_ptr<juce::AudioFormatReader> openWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    // The reader takes ownership of the released stream through the true argument; callers assert
    // that the returned pointer is non-null before reading.
    return std::unique_ptr<juce::AudioFormatReader> (wav.createReaderFor (file.createInputStream().release(), true));
}

juce::AudioBuffer<float> readAll (const juce::File& file)
{
    auto reader = openWav (file);
    juce::AudioBuffer<float> audio;

    if (reader != nullptr)
    {
        // An unreadable file leaves the buffer with no channels and no samples.
        audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&audio, 0, (int) reader->lengthInSamples, 0, true, true);
    }

    return audio;
}

// Everything in the folder, hidden files included, so a left-over partial file shows up too.
juce::Array<juce::File> filesIn (const juce::File& folder)
{
    // The non-recursive search with the star pattern counts every file directly in the folder,
    // which the tests use to prove that failed renders left nothing behind.
    return folder.findChildFiles (juce::File::findFiles, false, "*");
}

// Each test gets its own temporary output folder, deleted recursively afterwards, so file counts
// start from zero.
struct CaptureFixture : public ::testing::Test
{
    void SetUp() override { capture.setOutputFolder (folder); }
    void TearDown() override { folder.deleteRecursively(); }

    juce::File folder = uniqueTempFolder ("TailCapture");
    TailCapture capture;
};
} // namespace

TEST_F (CaptureFixture, RingHoldsThirtyTwoSecondsOfTheRate)
{
    capture.prepare (48000.0);
    // The ring holds 32 s of the rate: 48000 × 32 = 1536000, and below 44100 × 32 = 1411200.
    EXPECT_EQ (capture.getRingLength(), 1536000);
    EXPECT_DOUBLE_EQ (capture.getSampleRate(), 48000.0);

    capture.prepare (44100.0);
    EXPECT_EQ (capture.getRingLength(), 1411200);

    pushSignal (capture, 44100.0, 1.0, noise);
    // The write position counts every sample pushed since prepare, not a position inside the ring;
    // the wrap test relies on it exceeding the ring length.
    EXPECT_EQ (capture.getWritePosition(), 44100);

    // Preparing again at the same rate keeps the ring but forgets what was in it.
    capture.prepare (44100.0);
    EXPECT_EQ (capture.getWritePosition(), 0);
    // A direct render on an emptied ring fails with this text instead of writing a file.
    EXPECT_EQ (capture.render (10.0).failure, "Nothing recorded yet");
}

TEST_F (CaptureFixture, TenSecondRequestThreeSecondsAfterPrepareRendersOnlyWhatWasWrittenMinusLeadingSilence)
{
    const double rate = 48000.0;
    capture.prepare (rate);
    pushSignal (capture, rate, 1.0, silence);
    // The noise starts at index 48000 so it continues where the silence stopped.
    pushSignal (capture, rate, 2.0, noise, 48000);

    // A 10 s request with only 3 s pushed is limited to what exists, and the leading 1 s of
    // silence is trimmed except for a 2 ms lead-in, which at 48 kHz is 0.002 × 48000 = 96 samples.
    ASSERT_TRUE (capture.requestRender (10.0));
    ASSERT_TRUE (waitUntilSettled (capture));

    ASSERT_EQ (capture.getRequestState(), TailCapture::succeeded) << capture.getResultMessage();
    EXPECT_EQ (capture.getSuccessCount(), 1);
    EXPECT_TRUE (capture.getResultMessage().isEmpty());

    const auto file = capture.getResultFile();
    EXPECT_EQ (file.getParentDirectory(), folder);
    EXPECT_TRUE (file.getFileName().startsWith ("Mirravane Tail "));
    EXPECT_EQ (file.getFileExtension(), ".wav");

    auto reader = openWav (file);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 2 * 48000 + 96); // the 2 s written after the silence, plus 2 ms lead-in
}

TEST_F (CaptureFixture, WrittenFileHasLeadInFadesAndMinusOneDbPeak)
{
    // A constant level from 1 s on makes every gain of the fades directly visible.
    const double rate = 48000.0;
    capture.prepare (rate);
    pushSignal (capture, rate, 1.0, silence);
    // Left at 0.5 and right at -0.25 keep a 2:1 ratio, so after normalising the left sits at the
    // -1 dB gain and the right at minus half of it.
    pushSignal (capture, rate, 1.0, [] (juce::int64, int ch) { return ch == 0 ? 0.5f : -0.25f; });

    const auto outcome = capture.render (2.0);
    ASSERT_TRUE (outcome.ok()) << outcome.failure;

    auto reader = openWav (outcome.file);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_DOUBLE_EQ (reader->sampleRate, rate);

    // At 48 kHz the lead-in is 96 samples (2 ms), the fade-in 144 samples (3 ms) counted from the
    // start of the file, so it overlaps the lead-in and only its last 48 samples are audible, and
    // the fade-out 960 samples (20 ms).
    const int leadIn = 96, fadeIn = 144, fadeOut = 960;
    const int m = 48000 + leadIn;
    ASSERT_EQ (reader->lengthInSamples, m);

    const auto audio = readAll (outcome.file);
    // 0.8912509 is the linear gain of -1 dB, the peak checked at the end.
    const float peak = 0.8912509f;
    const float tolerance = 1.0e-5f;
    const auto* left = audio.getReadPointer (0);
    const auto* right = audio.getReadPointer (1);

    for (int i = 0; i < leadIn; ++i)
        ASSERT_FLOAT_EQ (left[i], 0.0f) << i;

    for (int i = leadIn; i < fadeIn; ++i)
    {
        // For example, at i = 120 the left sample is expected to be 0.8912509 × 120 / 144 ≈
        // 0.7427.
        ASSERT_NEAR (left[i], peak * (float) i / (float) fadeIn, tolerance) << i;
        ASSERT_NEAR (right[i], -0.5f * peak * (float) i / (float) fadeIn, tolerance) << i;
    }

    for (int i = fadeIn; i < m - fadeOut; ++i)
        ASSERT_NEAR (left[i], peak, tolerance) << i;

    for (int k = 0; k < fadeOut; ++k)
        ASSERT_NEAR (left[m - fadeOut + k], peak * (1.0f - (float) k / (float) fadeOut), tolerance) << k;

    // The magnitude over all m samples of channel 0 is the file's peak.
    EXPECT_NEAR (juce::Decibels::gainToDecibels (audio.getMagnitude (0, m)), -1.0f, 0.001f);
}

TEST_F (CaptureFixture, SilentSpanReportsTailIsSilentWritesNothingAndKeepsTheLastFile)
{
    const double rate = 48000.0;
    capture.prepare (rate);
    // A successful 2 s render first leaves one good file, whose path the failing renders below
    // must not replace.
    pushSignal (capture, rate, 1.0, noise);
    ASSERT_TRUE (capture.requestRender (2.0));
    ASSERT_TRUE (waitUntilSettled (capture));
    const auto goodFile = capture.getResultFile();
    ASSERT_TRUE (goodFile.existsAsFile());

    struct Case
    {
        const char* name;
        Signal signal;
    };

    // Both threshold cases come out silent: a constant of exactly ±0.001, and noise whose peak is
    // 0.5 × 0.0019 = 0.00095, so the threshold level itself does not count as audible.
    const Case cases[] {
        { "zeros", silence },
        { "exactly at the threshold", [] (juce::int64, int ch) { return ch == 0 ? 0.001f : -0.001f; } },
        { "quiet noise", [] (juce::int64 i, int ch) { return noise (i, ch) * 0.0019f; } },
    };

    for (const auto& c : cases)
    {
        // Each case prepares again, which discards the earlier noise, so only the case's 3 s are
        // in the ring.
        capture.prepare (rate);
        pushSignal (capture, rate, 3.0, c.signal);

        ASSERT_TRUE (capture.requestRender (2.0)) << c.name;
        ASSERT_TRUE (waitUntilSettled (capture)) << c.name;

        EXPECT_EQ (capture.getRequestState(), TailCapture::failed) << c.name;
        EXPECT_EQ (capture.getResultMessage(), "Tail is silent") << c.name;
        // A failed render keeps the previous result file and success count, and it writes nothing
        // new into the folder.
        EXPECT_EQ (capture.getResultFile(), goodFile) << c.name;
        EXPECT_EQ (capture.getSuccessCount(), 1) << c.name;
        EXPECT_EQ (filesIn (folder).size(), 1) << c.name;
    }
}

TEST_F (CaptureFixture, NothingToRenderBeforeAudioArrives)
{
    // Never prepared: the strip cannot even ask, and a direct render says why.
    EXPECT_FALSE (capture.requestRender (10.0));
    // A refused request leaves the state unchanged.
    EXPECT_EQ (capture.getRequestState(), TailCapture::idle);
    EXPECT_EQ (capture.render (10.0).failure, "Not prepared");

    capture.prepare (48000.0);
    // Once prepared, a request is accepted even with nothing pushed; the worker then fails it.
    ASSERT_TRUE (capture.requestRender (10.0));
    ASSERT_TRUE (waitUntilSettled (capture));
    EXPECT_EQ (capture.getRequestState(), TailCapture::failed);
    EXPECT_EQ (capture.getResultMessage(), "Nothing recorded yet");
    EXPECT_EQ (capture.getResultFile(), juce::File());
}

TEST_F (CaptureFixture, RequestWhileOneIsPendingStartsNothing)
{
    const double rate = 48000.0;
    capture.prepare (rate);
    // 31 s of audio fully covers the 30 s request.
    pushSignal (capture, rate, 31.0, noise);

    ASSERT_TRUE (capture.requestRender (30.0));
    // A second request while the first is pending is refused; it is neither queued nor allowed to
    // replace the first.
    EXPECT_FALSE (capture.requestRender (2.0));
    ASSERT_TRUE (waitUntilSettled (capture));

    EXPECT_EQ (capture.getSuccessCount(), 1);
    EXPECT_EQ (filesIn (folder).size(), 1);

    auto reader = openWav (capture.getResultFile());
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 30 * 48000); // the first request's length, not the second's
}

TEST_F (CaptureFixture, RingKeepsTheNewestSamplesAcrossItsWrap)
{
    // At 8 kHz the ring is 256000 samples; odd block sizes and one block longer than the ring
    // make every write path wrap.
    const double rate = 8000.0;
    // The ramp repeats every 997 samples, a period that none of the block sizes or the ring length
    // divides, so a misplaced sample at a wrap shows up as a wrong value. The 0.01 floor keeps
    // every sample audible, and the right channel is -0.5 times the left.
    const auto ramp = [] (juce::int64 i, int ch) { return (ch == 0 ? 1.0f : -0.5f) * (0.01f + 0.9f * (float) (i % 997) / 997.0f); };

    for (const bool mono : { false, true })
    {
        capture.prepare (rate);
        // The pushes are 20 s in 333-sample blocks, then one 264000-sample block that is longer
        // than the 256000-sample ring, then 4 s in 61-sample blocks. Their start indices continue
        // the ramp without a gap.
        pushSignal (capture, rate, 20.0, ramp, 0, 333, mono);
        pushSignal (capture, rate, 33.0, ramp, 160000, 264000, mono);
        pushSignal (capture, rate, 4.0, ramp, 160000 + 264000, 61, mono);

        const auto written = capture.getWritePosition();
        ASSERT_EQ (written, 160000 + 264000 + 32000);

        // 30 s at 8 kHz is 240000 samples, the newest part of the ring, so the file starts at
        // source index 456000 − 240000 = 216000.
        const auto outcome = capture.render (30.0);
        ASSERT_TRUE (outcome.ok()) << outcome.failure;
        const auto audio = readAll (outcome.file);
        ASSERT_EQ (audio.getNumSamples(), 240000);

        // Away from the fades the file is the ramp times one normalising gain.
        const auto first = written - 240000;
        // Sample 1000 lies after the fade-in and before the fade-out, so dividing it by its source
        // value recovers the single normalising gain.
        const float gain = audio.getSample (0, 1000) / ramp (first + 1000, 0);

        // The loop starts at 24 and stops 160 short of the end, skipping the 3 ms fade-in (24
        // samples) and the 20 ms fade-out (160 samples) at 8 kHz. In mono the right output must
        // equal the left source.
        for (int i = 24; i < 240000 - 160; i += 7)
        {
            ASSERT_NEAR (audio.getSample (0, i), gain * ramp (first + i, 0), 2.0e-5f) << i;
            ASSERT_NEAR (audio.getSample (1, i), gain * ramp (first + i, mono ? 0 : 1), 2.0e-5f) << i;
        }
    }
}

TEST_F (CaptureFixture, UnwritableFolderFailureTexts)
{
    // Root ignores permission bits, so the folders here are impossible rather than forbidden.
    const auto regularFile = folder.getChildFile ("not a folder");
    // A plain file where a folder is expected makes creating the folder impossible whatever the
    // permissions.
    ASSERT_TRUE (regularFile.replaceWithText ("x"));

    struct Case
    {
        juce::File target;
        juce::String expectedStart;
    };

    // A child of a regular file and the regular file itself both fail at folder creation, and the
    // message starts with the full path.
    std::vector<Case> cases {
        { regularFile.getChildFile ("Mirravane"), "Cannot create " + regularFile.getChildFile ("Mirravane").getFullPathName() },
        { regularFile, "Cannot create " + regularFile.getFullPathName() },
    };

    // Where /proc exists, the folder is present but no file can be written in it, so the message
    // names the file it tried to write.
    if (juce::File ("/proc/self").isDirectory())
        cases.push_back ({ juce::File ("/proc"), "Cannot write /proc/Mirravane Tail " });

    capture.prepare (48000.0);
    pushSignal (capture, 48000.0, 1.0, noise);

    for (const auto& c : cases)
    {
        capture.setOutputFolder (c.target);
        ASSERT_TRUE (capture.requestRender (2.0));
        ASSERT_TRUE (waitUntilSettled (capture));

        EXPECT_EQ (capture.getRequestState(), TailCapture::failed) << c.target.getFullPathName();
        EXPECT_TRUE (capture.getResultMessage().startsWith (c.expectedStart)) << capture.getResultMessage();
        EXPECT_EQ (capture.getResultFile(), juce::File());
    }

    // When present, the /proc case runs last, and its message ends with the attempted file name.
    if (cases.size() > 2)
    {
        EXPECT_TRUE (capture.getResultMessage().endsWith (".wav"));
    }

    // Only the regular file remains and its text is unchanged, so no failed attempt wrote into the
    // test folder.
    EXPECT_EQ (filesIn (folder).size(), 1);
    EXPECT_EQ (regularFile.loadFileAsString(), "x");
}

TEST_F (CaptureFixture, RendersWithinOneSecondGetDifferentNames)
{
    const auto now = juce::Time::getCurrentTime();
    // The name is built from the given time formatted to the second.
    const auto first = TailCapture::fileFor (folder, now);
    EXPECT_EQ (first.getFileName(), "Mirravane Tail " + now.formatted ("%Y-%m-%d %H-%M-%S") + ".wav");
    ASSERT_TRUE (first.create());

    const auto second = TailCapture::fileFor (folder, now);
    // When the plain name is taken, a different name that still begins with it is chosen, and no
    // file is created for it.
    EXPECT_NE (second, first);
    EXPECT_FALSE (second.exists());
    EXPECT_TRUE (second.getFileName().startsWith (first.getFileNameWithoutExtension()));
    EXPECT_EQ (second.getFileExtension(), ".wav");
    ASSERT_TRUE (first.deleteFile());

    capture.prepare (48000.0);
    pushSignal (capture, 48000.0, 1.0, noise);
    const auto a = capture.render (0.2);
    // Two renders within the same second must not overwrite each other.
    const auto b = capture.render (0.2);
    ASSERT_TRUE (a.ok() && b.ok());
    EXPECT_NE (a.file, b.file);
    EXPECT_TRUE (a.file.existsAsFile());
    EXPECT_TRUE (b.file.existsAsFile());
}

TEST_F (CaptureFixture, FailedWriteLeavesNoPartialFileAndEarlierCapturesIntact)
{
    const double rate = 48000.0;
    capture.prepare (rate);
    pushSignal (capture, rate, 12.0, noise);

    const auto good = capture.render (0.5);
    ASSERT_TRUE (good.ok());
    const auto goodBytes = good.file.getSize();

    // The disk "fills up" part-way: a file-size limit makes writes past it fail. A long capture
    // fails while its data streams out; a short one sits in the stream's buffer until the file is
    // closed, where the framework drops the error, so only checking the finished file catches it.
    struct rlimit saved {};
    // The current limit is saved so it can be restored after each case. SIGXFSZ is ignored so that
    // exceeding the limit makes the write fail instead of ending the process.
    ASSERT_EQ (getrlimit (RLIMIT_FSIZE, &saved), 0);
    auto* const oldHandler = std::signal (SIGXFSZ, SIG_IGN);

    // 10 s of 24-bit stereo at 48 kHz is 10 × 48000 × 2 × 3 = 2880000 bytes, far past 256 KiB. 0.1
    // s is 28800 bytes against a 10000-byte limit.
    const std::pair<double, rlim_t> cases[] { { 10.0, 256 * 1024 }, { 0.1, 10000 } };
    std::vector<juce::String> failures;

    for (const auto& [seconds, limit] : cases)
    {
        auto limited = saved;
        limited.rlim_cur = limit;
        ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &limited), 0);
        failures.push_back (capture.render (seconds).failure);
        // The limit is restored straight away, so the later render and the assertions run without
        // it.
        setrlimit (RLIMIT_FSIZE, &saved);
    }

    std::signal (SIGXFSZ, oldHandler);

    for (const auto& failure : failures)
        EXPECT_EQ (failure, "Write failed");

    // Abandoning part-way (the plug-in closing mid-render) cleans up the same way.
    int polls = 0;
    // The callback is polled during the render; here it returns true from its fourth call on, and
    // the render is abandoned with the same failure text.
    const auto abandoned = capture.render (10.0, [&polls] { return ++polls > 3; });
    EXPECT_EQ (abandoned.failure, "Write failed");

    const auto left = filesIn (folder);
    // Only the first good file survives with its size unchanged: neither the failed renders nor
    // the abandoned one left a partial file or touched the earlier file.
    ASSERT_EQ (left.size(), 1);
    EXPECT_EQ (left[0], good.file);
    EXPECT_EQ (good.file.getSize(), goodBytes);
    auto reader = openWav (good.file);
    ASSERT_NE (reader, nullptr);
    // 0.5 s at 48 kHz is 24000 samples.
    EXPECT_EQ (reader->lengthInSamples, 24000);
}

TEST_F (CaptureFixture, ThirtySecondsAt48kReadsFromTheFullRing)
{
    const double rate = 48000.0;
    capture.prepare (rate);
    pushSignal (capture, rate, 33.0, noise);
    ASSERT_EQ (capture.getRingLength(), 1536000);

    // The elapsed time is only printed as a figure; nothing asserts on it.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto outcome = capture.render (30.0);
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;
    std::printf ("[ figure   ] 30 s capture at 48 kHz rendered in %.0f ms\n", elapsed);

    ASSERT_TRUE (outcome.ok()) << outcome.failure;
    auto reader = openWav (outcome.file);
    ASSERT_NE (reader, nullptr);
    // 30 s at 48 kHz is 1440000 samples, read from a ring that 33 s of pushes have already
    // wrapped.
    EXPECT_EQ (reader->lengthInSamples, 1440000);
}

// Not a fixture test: a capture is created and destroyed on each pass, while the folder outlives
// all of them.
TEST (TailCapture, DestroyedWhileRendersArePendingEndsCleanly)
{
    const auto folder = uniqueTempFolder ("TailCaptureTeardown");
    double slowestMs = 0.0;

    for (int i = 0; i < 12; ++i)
    {
        auto capture = std::make_unique<TailCapture>();
        capture->setOutputFolder (folder);
        capture->prepare (48000.0);
        pushSignal (*capture, 48000.0, 30.0, noise, 0, 4096);
        ASSERT_TRUE (capture->requestRender (30.0));

        // Catch the worker at different stages: before it wakes, copying, shaping, writing.
        juce::Thread::sleep (i * 15);

        const auto start = juce::Time::getMillisecondCounterHiRes();
        // Destroying the capture with a render in flight must return and leave the folder
        // consistent; the time it takes is only reported.
        capture.reset();
        slowestMs = std::max (slowestMs, juce::Time::getMillisecondCounterHiRes() - start);
    }

    std::printf ("[ figure   ] slowest teardown with a render pending: %.0f ms (%d of 12 renders finished)\n",
                 slowestMs, filesIn (folder).size());

    // Whatever finished is a complete file; whatever was cut short left nothing behind.
    for (const auto& file : filesIn (folder))
    {
        EXPECT_FALSE (file.getFileName().startsWith (".")) << file.getFullPathName();
        auto reader = openWav (file);
        ASSERT_NE (reader, nullptr) << file.getFullPathName();
        // Every file that remains holds the full 30 s.
        EXPECT_EQ (reader->lengthInSamples, 1440000);
    }

    folder.deleteRecursively();
}

TEST (TailCapture, ShapingTable)
{
    struct Case
    {
        const char* name;
        std::vector<float> input;
        double rate;
        std::vector<float> expected; // empty: silent
    };

    // g is the -1 dB peak gain; in every audible case the loudest sample comes out at ±g.
    const float g = 0.8912509f;
    // At 1000 Hz one sample is 1 ms, so the lead-in is 2 samples and the fades would be 3 and 20
    // samples, but each fade is limited to half the trimmed length, rounded down. In the last
    // case, 2 kept zeros plus 7 ones give 9 samples: the fade-in keeps 3 samples (0, 0, then 2/3
    // of g) and the fade-out drops to 4 samples (1, 0.75, 0.5, 0.25).
    const Case cases[] {
        { "empty", {}, 1000.0, {} },
        { "a lone sample after silence keeps 2 ms before it", { 0.0f, 0.0f, 0.0f, 0.5f }, 1000.0, { 0.0f, 0.0f, g } },
        { "three samples: one sample of fade each way", { 0.0f, 0.2f, -0.4f }, 1000.0, { 0.0f, 0.5f * g, -g } },
        { "fades shrink to half the length", { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f },
          1000.0, { 0.0f, 0.0f, 2.0f * g / 3.0f, g, g, g, 0.75f * g, 0.5f * g, 0.25f * g } },
    };

    for (const auto& c : cases)
    {
        juce::AudioBuffer<float> audio (2, (int) c.input.size());

        for (int ch = 0; ch < 2; ++ch)
            for (size_t i = 0; i < c.input.size(); ++i)
                audio.setSample (ch, (int) i, c.input[i]);

        // shapeTail trims and shapes the buffer in place and returns whether anything audible was
        // found; for silent or empty input it returns false and the contents go unchecked.
        const bool audible = TailCapture::shapeTail (audio, c.rate);
        EXPECT_EQ (audible, ! c.expected.empty()) << c.name;

        if (! audible)
            continue;

        ASSERT_EQ (audio.getNumSamples(), (int) c.expected.size()) << c.name;

        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_NEAR (audio.getSample (1, (int) i), c.expected[i], 1.0e-6f) << c.name << " at " << i;
    }
}
