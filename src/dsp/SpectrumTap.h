#pragma once

#include <juce_core/juce_core.h>
#include <juce_dsp/juce_dsp.h>

#include "dsp/RealFft.h"

#include <array>
#include <atomic>
#include <vector>

// A two-channel stream from the audio thread to the message thread. The audio thread pushes frames
// into a lock-free queue; frames that do not fit are dropped, nothing blocks and nothing allocates.
// The message thread calls process() to turn the latest 1024 samples of each channel into 64 smoothed
// log-spaced bands (30 Hz .. 20 kHz): a level in dB and a balance between the two channels.
class SpectrumTap
{
public:
    static constexpr int capacity = 32768;
    static constexpr int fftOrder = 10;
    static constexpr int fftSize = 1 << fftOrder;
    static constexpr int numBins = fftSize / 2 + 1;
    static constexpr int numBands = 64;
    static constexpr float floorDb = -96.0f;

    // FFT bins forming one band: bins lo..hi-1, or, for a band narrower than one bin (lo == hi),
    // the value between bins lo and lo+1 at weight frac.
    struct BandBins
    {
        int lo = 1;
        int hi = 1;
        float frac = 0.0f;
    };

    SpectrumTap();

    // Producer side (audio thread). `second` may equal `first` for a mono stream.
    void push (const float* first, const float* second, int numFrames) noexcept;

    void setSampleRate (double rate) noexcept { sampleRate.store (rate > 0.0 ? rate : 44100.0); }

    // Consumer side: frames waiting to be read.
    int getNumReady() const noexcept { return fifo.getNumReady(); }

    // Consumer side (message thread): drains the queue, analyses, updates levelDb and balance.
    void process() noexcept;

    // Centre frequency of band position x (fractional positions give the band edges).
    static float bandFrequency (float x) noexcept;

    juce::AbstractFifo fifo { capacity };
    std::vector<float> frames;
    std::atomic<double> sampleRate { 44100.0 };

    RealFft fft { fftOrder }; // the framework's transform at half the work
    juce::dsp::WindowingFunction<float> window { (size_t) fftSize, juce::dsp::WindowingFunction<float>::hann, false };
    std::array<float, fftSize> historyFirst {};
    std::array<float, fftSize> historySecond {};
    int historyPos = 0;
    std::array<float, fftSize * 2> fftData {};
    std::array<float, numBands> bandFirst {};
    std::array<float, numBands> bandSecond {};
    std::array<float, numBands> levelDb = filled (floorDb);
    std::array<float, numBands> balance {};
    std::array<BandBins, numBands> bandTable {};
    double tableRate = 0.0;

private:
    static std::array<float, numBands> filled (float value) noexcept
    {
        std::array<float, numBands> a;
        a.fill (value);
        return a;
    }

    void rebuildBandTable (double rate) noexcept;
    int drainIntoHistory() noexcept;
    void analyse (const std::array<float, fftSize>& history, std::array<float, numBands>& bands) noexcept;
    void smoothTowards (int band, float targetDb, float targetBalance) noexcept;
};
