#pragma once

#include "dsp/CaptureRing.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>

// Keeps the last 32 seconds of the reverb output and, on request, renders the last few seconds
// of it to a trimmed, faded and normalised 24-bit stereo WAV on a low-priority thread of its own.
// The audio thread only copies into a preallocated ring; everything else happens on the worker.
class TailCapture : public juce::Thread
{
public:
    enum State
    {
        idle = 0,
        pending = 1,   // requested or rendering
        succeeded = 2,
        failed = 3
    };

    // What one render produced: the file written, or the failure text (empty on success).
    struct Outcome
    {
        juce::File file;
        juce::String failure;

        bool ok() const noexcept { return failure.isEmpty(); }
    };

    static constexpr double ringSeconds = 32.0;
    static constexpr double maxRequestSeconds = 30.0;
    static constexpr float peakGain = 0.8912509f; // -1 dBFS
    static constexpr float audibleThreshold = 0.001f;

    // Starts the worker thread; it sleeps until a request arrives.
    TailCapture();

    // Stops the worker, abandoning a render in flight (its partial file is removed).
    ~TailCapture() override;

    // Sizes the ring for this rate (reallocating only when its length changes), clears it and
    // rewinds it. Not to be called while push() runs.
    void prepare (double newSampleRate);

    // Audio thread: appends one block. `right` may be null for a mono signal. Lock- and allocation-free.
    void push (const float* left, const float* right, int numSamples) noexcept;

    // Audio thread: appends numSamples of silence. Once the ring holds nothing but silence this only
    // moves the write position on.
    void pushSilence (int numSamples) noexcept;

    // Message thread: asks the worker to render the last `seconds` (at most 30). Does nothing and
    // returns false before the first prepare or while another render is pending.
    bool requestRender (double seconds);

    // Reads out, shapes and writes the last `seconds` now, on the calling thread, without touching
    // the published result. The worker calls this for each request; `shouldAbandon` is polled while writing.
    Outcome render (double seconds, const std::function<bool()>& shouldAbandon = {});

    double getSampleRate() const;
    int getRingLength() const;
    juce::int64 getWritePosition() const noexcept { return ring.getWritePosition(); }

    int getRequestState() const noexcept { return requestState.load(); }
    int getSuccessCount() const noexcept { return successCount.load(); }
    juce::File getResultFile() const;
    juce::String getResultMessage() const;

    // Where captures go: "Mirravane" in the temporary folder unless overridden (tests use their own).
    juce::File getOutputFolder() const;
    void setOutputFolder (const juce::File& folderOrEmptyForDefault);

    static juce::File defaultOutputFolder();

    // Trims leading silence (keeping 2 ms before the first audible sample), fades in over 3 ms and
    // out over 20 ms, and normalises the peak to -1 dBFS, in place. False when nothing is audible.
    static bool shapeTail (juce::AudioBuffer<float>& audio, double sampleRate);

    // The file a capture stamped at `when` goes to; a numbered variant when that name is taken.
    static juce::File fileFor (const juce::File& folder, juce::Time when);

    // Writes shaped audio as a 24-bit stereo WAV into the folder. The data goes to a hidden temporary
    // file beside the target, which is moved into place only once it is complete.
    static Outcome writeWav (const juce::AudioBuffer<float>& audio, double sampleRate, const juce::File& folder,
                             const std::function<bool()>& shouldAbandon = {});

private:
    void run() override;
    void publish (const Outcome&);

    juce::CriticalSection lock;
    CaptureRing ring; // the audio thread's side; sized and copied under `lock`
    std::atomic<double> requestSeconds { 0.0 };
    std::atomic<int> requestState { idle };
    std::atomic<int> successCount { 0 };
    juce::File resultFile;
    juce::String resultMessage;
    juce::File outputFolder;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TailCapture)
};
