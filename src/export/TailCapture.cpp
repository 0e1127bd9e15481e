/*
 * Records recent stereo audio into a ring through push and pushSilence, and on request turns the
 * latest seconds into a WAV file on a low-priority background thread. requestRender marks the
 * request pending and wakes the thread; run calls render, which copies the span under the lock,
 * then trims, fades and normalises it and writes it outside the lock; publish stores the file or
 * message and moves the state to succeeded or failed. prepare must give the ring a sample rate
 * before any request is accepted.
 */
#include "export/TailCapture.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace
{
constexpr int streamBufferBytes = 32768;
constexpr int bitsPerSample = 24;
// The abandon check runs between chunks, so at 48 kHz shutdown can interrupt a write about every
// 1.4 seconds of audio.
constexpr int writeChunkSamples = 65536;

// Two plug-in instances in one host may finish a capture in the same second; choosing the final
// name and moving the file there happen under this lock so neither replaces the other's file.
juce::CriticalSection& namingLock()
{
    // One lock shared by every instance in the process.
    static juce::CriticalSection cs;
    return cs;
}

// A write can fail silently when the stream flushes its last buffer, so the file is checked
// against what should be in it before it is allowed to replace anything.
bool holdsCompleteWav (const juce::File& file, int numSamples)
{
    auto input = file.createInputStream();

    if (input == nullptr)
        return false;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (input.release(), true));

    constexpr juce::int64 minHeaderBytes = 44;
    // Stereo 24-bit samples are 6 bytes per frame: 48000 samples need 288000 data bytes after the
    // header.
    const auto dataBytes = (juce::int64) numSamples * 2 * (bitsPerSample / 8);

    return reader != nullptr
        && reader->numChannels == 2
        && reader->bitsPerSample == (unsigned int) bitsPerSample
        && reader->lengthInSamples == numSamples
        && file.getSize() >= minHeaderBytes + dataBytes;
}
} // namespace

TailCapture::TailCapture()
    : juce::Thread ("Mirravane Tail Capture")
{
    // The thread starts at once and sleeps in run until notify.
    startThread (juce::Thread::Priority::low);
}

TailCapture::~TailCapture()
{
    signalThreadShouldExit();
    // Wakes the indefinite wait in run so the thread sees the exit flag and stopThread can join
    // it.
    notify();
    stopThread (5000);
}

void TailCapture::prepare (double newSampleRate)
{
    const juce::ScopedLock sl (lock);
    ring.prepare (newSampleRate, ringSeconds);
}

void TailCapture::push (const float* left, const float* right, int numSamples) noexcept
{
    // Takes no lock, unlike prepare.
    ring.push (left, right, numSamples);
}

void TailCapture::pushSilence (int numSamples) noexcept
{
    ring.pushSilence (numSamples);
}

bool TailCapture::requestRender (double seconds)
{
    // Refused until prepare has given the ring a sample rate.
    if (getSampleRate() <= 0.0)
        return false;

    auto state = requestState.load();

    if (state == pending)
        return false;

    requestSeconds.store (juce::jmin (seconds, maxRequestSeconds));

    // Fails if another caller changed the state after the load above, so of two callers that both
    // saw a finished state only one sets pending.
    if (! requestState.compare_exchange_strong (state, pending))
        return false;

    notify();
    return true;
}

TailCapture::Outcome TailCapture::render (double seconds, const std::function<bool()>& shouldAbandon)
{
    juce::AudioBuffer<float> span;
    double rate = 0.0;
    juce::File folder;

    {
        const juce::ScopedLock sl (lock);

        if (ring.getLength() < 1 || ring.getSampleRate() <= 0.0)
            return { {}, "Not prepared" };

        // The audio thread keeps writing meanwhile; with 30 of 32 seconds requested it stays clear
        // of the span being copied for well over a second.
        const auto wanted = (juce::int64) std::llround (juce::jlimit (0.0, maxRequestSeconds, seconds) * ring.getSampleRate());
        // Zero frames copied means the ring holds nothing yet.
        if (ring.copyLatest (wanted, span) < 1)
            return { {}, "Nothing recorded yet" };

        rate = ring.getSampleRate();
        // An empty File stands for the default folder; read under the lock because setOutputFolder
        // may change it.
        folder = outputFolder == juce::File() ? defaultOutputFolder() : outputFolder;
    }

    // Shaping and writing run outside the lock, so prepare and the getters are not held up by disk
    // writes.
    if (! shapeTail (span, rate))
        return { {}, "Tail is silent" };

    return writeWav (span, rate, folder, shouldAbandon);
}

void TailCapture::run()
{
    while (! threadShouldExit())
    {
        wait (-1);

        if (threadShouldExit())
            break;

        // Woken without a pending request, the loop simply waits again.
        if (requestState.load() != pending)
            continue;

        publish (render (requestSeconds.load(), [this] { return threadShouldExit(); }));
    }
}

void TailCapture::publish (const Outcome& outcome)
{
    {
        const juce::ScopedLock sl (lock);

        // A failure keeps the last good file but replaces the message; a success clears the
        // message.
        if (outcome.ok())
            resultFile = outcome.file;

        resultMessage = outcome.failure;
    }

    if (outcome.ok())
        ++successCount;

    // Stored last, so a caller that sees succeeded already finds the file set.
    requestState.store (outcome.ok() ? succeeded : failed);
}

double TailCapture::getSampleRate() const
{
    const juce::ScopedLock sl (lock);
    return ring.getSampleRate();
}

int TailCapture::getRingLength() const
{
    const juce::ScopedLock sl (lock);
    return ring.getLength();
}

juce::File TailCapture::getResultFile() const
{
    const juce::ScopedLock sl (lock);
    return resultFile;
}

juce::String TailCapture::getResultMessage() const
{
    const juce::ScopedLock sl (lock);
    return resultMessage;
}

juce::File TailCapture::getOutputFolder() const
{
    const juce::ScopedLock sl (lock);
    return outputFolder == juce::File() ? defaultOutputFolder() : outputFolder;
}

void TailCapture::setOutputFolder (const juce::File& folderOrEmptyForDefault)
{
    const juce::ScopedLock sl (lock);
    outputFolder = folderOrEmptyForDefault;
}

juce::File TailCapture::defaultOutputFolder()
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("Mirravane");
}

bool TailCapture::shapeTail (juce::AudioBuffer<float>& audio, double rate)
{
    const int n = audio.getNumSamples();
    const int channels = audio.getNumChannels();
    int firstAudible = n;

    // Each channel only searches before the earliest audible sample found so far: left audible at
    // 500 and right at 300 gives 300.
    for (int ch = 0; ch < channels; ++ch)
    {
        const float* data = audio.getReadPointer (ch);

        for (int i = 0; i < firstAudible; ++i)
        {
            if (std::abs (data[i]) > audibleThreshold)
            {
                firstAudible = i;
                break;
            }
        }
    }

    if (firstAudible >= n)
        return false;

    // Keeps 2 ms before the onset: at 48 kHz, 96 samples, so an onset at 300 starts the file at
    // 204.
    const int start = std::max (0, firstAudible - (int) (0.002 * rate));
    const int m = n - start;

    if (start > 0)
    {
        for (int ch = 0; ch < channels; ++ch)
        {
            float* data = audio.getWritePointer (ch);
            std::copy (data + start, data + n, data);
        }

        // Shrinks to the shifted length, keeping content and the existing allocation.
        audio.setSize (channels, m, true, false, true);
    }

    const int fadeIn = std::min ((int) (0.003 * rate), m / 2);
    // 3 ms in and 20 ms out, each at most half the span: at 48 kHz 144 and 960 samples, but a
    // 1000-sample span limits the fade-out to 500.
    const int fadeOut = std::min ((int) (0.02 * rate), m / 2);

    // Gains 0, 1/fi, ... (fi-1)/fi in; 1, 1 - 1/fo, ... 1/fo out: exactly the framework's linear ramp.
    for (int ch = 0; ch < channels; ++ch)
    {
        if (fadeIn > 0)
            audio.applyGainRamp (ch, 0, fadeIn, 0.0f, 1.0f);

        if (fadeOut > 0)
            audio.applyGainRamp (ch, m - fadeOut, fadeOut, 1.0f, 0.0f);
    }

    const float peak = audio.getMagnitude (0, m);

    // A zero peak after fading means nothing audible remains.
    if (peak <= 0.0f)
        return false;

    // Scales the span so its loudest sample lands exactly at peakGain.
    audio.applyGain (peakGain / peak);
    return true;
}

juce::File TailCapture::fileFor (const juce::File& folder, juce::Time when)
{
    const auto stem = "Mirravane Tail " + when.formatted ("%Y-%m-%d %H-%M-%S");
    const auto file = folder.getChildFile (stem + ".wav");
    // Names are to the second; a taken name gets a numbered variant from getNonexistentChildFile.
    return file.exists() ? folder.getNonexistentChildFile (stem, ".wav") : file;
}

TailCapture::Outcome TailCapture::writeWav (const juce::AudioBuffer<float>& audio, double rate, const juce::File& folder,
                                            const std::function<bool()>& shouldAbandon)
{
    if (folder.createDirectory().failed() || ! folder.isDirectory())
        return { {}, "Cannot create " + folder.getFullPathName() };

    // Taken once, so the renaming below keeps the same time.
    const auto stamp = juce::Time::getCurrentTime();
    auto target = fileFor (folder, stamp);

    // Deleted with this object unless it has been moved into place.
    juce::TemporaryFile partial (target, juce::TemporaryFile::useHiddenFile);

    {
        auto stream = std::make_unique<juce::FileOutputStream> (partial.getFile(), streamBufferBytes);

        if (! stream->openedOk())
            return { {}, "Cannot write " + target.getFullPathName() };

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, juce::AudioChannelSet::stereo(),
                                                                              bitsPerSample, {}, 0));

        // The stream is still owned by its unique_ptr here and is deleted on return.
        if (writer == nullptr)
            return { {}, "WAV writer failed" };

        stream.release(); // the writer owns it now

        const int total = audio.getNumSamples();
        bool written = true;

        // Stops at the first failed chunk or as soon as shouldAbandon asks.
        for (int pos = 0; pos < total && written; pos += writeChunkSamples)
        {
            if (shouldAbandon && shouldAbandon())
                written = false;
            else
                written = writer->writeFromAudioSampleBuffer (audio, pos, std::min (writeChunkSamples, total - pos));
        }

        // The header must be final before the file is checked.
        writer.reset(); // finishes the header and closes the file

        if (! written || ! holdsCompleteWav (partial.getFile(), total))
            return { {}, "Write failed" };
    }

    const juce::ScopedLock sl (namingLock());

    if (target.exists())
        target = fileFor (folder, stamp);

    if (! partial.getFile().moveFileTo (target))
        return { {}, "Write failed" };

    // An empty failure text marks the outcome as ok.
    return { target, {} };
}
