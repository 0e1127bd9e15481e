/*
 * Keeps the newest samples of a stereo signal in a two-channel circular buffer, addressed by a
 * 64-bit count of every sample ever written. push and pushSilence both go through write(), which
 * copies or zeros into the ring and then publishes the new count with a release store. copyLatest
 * reads that count with an acquire load and copies the newest samples out in at most two pieces.
 */
#include "dsp/CaptureRing.h"

#include <algorithm>
#include <cmath>

void CaptureRing::prepare (double newSampleRate, double seconds)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 0.0;
    // Rounded up, e.g. 2 s at 44100 Hz gives 88200 samples; a zero or negative rate gives length
    // 0, which write() and copyLatest treat as empty.
    length = sampleRate > 0.0 ? (int) std::ceil (seconds * sampleRate) : 0;

    if (ring.getNumChannels() != 2 || ring.getNumSamples() != length)
        ring.setSize (2, length);

    if (! ring.hasBeenCleared())
        ring.clear();

    writePos.store (0, std::memory_order_release);
    silentSince = 0; // the ring is all zeros now
}

void CaptureRing::push (const float* left, const float* right, int numSamples) noexcept
{
    if (left == nullptr)
        return;

    // Sound ends any run of silence, so the next pushSilence starts counting afresh.
    silentSince = -1;
    write (left, right == nullptr ? left : right, numSamples);
}

void CaptureRing::pushSilence (int numSamples) noexcept
{
    const auto total = writePos.load (std::memory_order_relaxed);
    if (silentSince < 0)
        silentSince = total;

    // Once a whole ring of silence has gone in, the ring holds nothing else: only the position moves.
    if (length > 0 && total - silentSince >= length)
    {
        if (numSamples > 0)
            writePos.store (total + numSamples, std::memory_order_release);
        return;
    }

    write (nullptr, nullptr, numSamples);
}

void CaptureRing::write (const float* left, const float* right, int numSamples) noexcept
{
    const int n = length;

    if (numSamples < 1 || n < 1)
        return;

    const auto total = writePos.load (std::memory_order_relaxed);

    // A block longer than the ring leaves only its newest samples in it.
    int done = std::max (0, numSamples - n);
    // Example: ring length 100 and a 250-sample block give done = 150, so only the last 100
    // samples go in, starting at the slot where sample total + 150 belongs.
    int pos = (int) ((total + done) % n);

    float* const dest[] { ring.getWritePointer (0), ring.getWritePointer (1) };
    const float* const source[] { left, right };

    while (done < numSamples)
    {
        const int count = std::min (numSamples - done, n - pos);

        for (int ch = 0; ch < 2; ++ch)
        {
            if (source[ch] != nullptr)
                juce::FloatVectorOperations::copy (dest[ch] + pos, source[ch] + done, count);
            else
                juce::FloatVectorOperations::clear (dest[ch] + pos, count);
        }

        done += count;
        pos = 0;
    }

    // Release: the samples above are visible to whoever reads this position.
    writePos.store (total + numSamples, std::memory_order_release);
}

int CaptureRing::copyLatest (juce::int64 wanted, juce::AudioBuffer<float>& dest) const
{
    const auto written = writePos.load (std::memory_order_acquire);
    const auto n = std::min ({ written, wanted, (juce::int64) length });

    if (n < 1)
        return 0;

    dest.setSize (2, (int) n);
    // The oldest wanted sample sits at (written - n) mod length. Example: length 100, written 250,
    // n 80 give start 70, firstPart 30, and the other 50 wrap round from index 0.
    const int start = (int) ((written - n) % length);
    const int firstPart = std::min ((int) n, length - start);

    for (int ch = 0; ch < 2; ++ch)
    {
        const float* source = ring.getReadPointer (ch);
        float* out = dest.getWritePointer (ch);
        juce::FloatVectorOperations::copy (out, source + start, firstPart);
        juce::FloatVectorOperations::copy (out + firstPart, source, (int) n - firstPart);
    }

    return (int) n;
}
