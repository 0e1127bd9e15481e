#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

// The last seconds of a stereo signal, written by the audio thread without a lock or an allocation
// and copied out by a reader. Sizing and copying are the owner's to serialise (the audio thread
// never waits for them): prepare() must not run while push() does.
class CaptureRing
{
public:
    // Sizes the ring for `seconds` at this rate (reallocating only when its length changes),
    // clears it and rewinds it.
    void prepare (double newSampleRate, double seconds);

    // Audio thread: appends one block. `right` may be null for a mono signal.
    void push (const float* left, const float* right, int numSamples) noexcept;

    // Audio thread: appends numSamples of silence. Once the ring holds nothing but silence this only
    // moves the write position on.
    void pushSilence (int numSamples) noexcept;

    // Copies the newest min(wanted, written, length) samples into `dest` (resized to fit) and
    // answers how many that was.
    int copyLatest (juce::int64 wanted, juce::AudioBuffer<float>& dest) const;

    double getSampleRate() const noexcept { return sampleRate; }
    int getLength() const noexcept { return length; }
    juce::int64 getWritePosition() const noexcept { return writePos.load (std::memory_order_acquire); }

private:
    void write (const float* left, const float* right, int numSamples) noexcept; // null sources write zeros

    juce::AudioBuffer<float> ring;
    int length = 0;
    double sampleRate = 0.0;
    std::atomic<juce::int64> writePos { 0 };
    juce::int64 silentSince = 0; // write position where the current run of silence began; -1 after sound
};
