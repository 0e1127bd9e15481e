#pragma once

#include "dsp/SplitFft.h"

#include <vector>

// Real-signal transforms through a complex FFT of half the size: the even and odd samples travel as
// one complex signal and are untangled afterwards. Gives the numbers of juce::dsp::FFT's real-only
// transforms (to float rounding) for about half the work, and with the half-size transform done
// eight lanes at a time (SplitFft) rather than one value at a time.
class RealFft
{
public:
    explicit RealFft (int order);

    int getSize() const noexcept { return size; }

    // N real samples in data[0 .. N-1] become the magnitudes of bins 0 .. N/2 in data[0 .. N/2],
    // the rest of the 2N floats zeroed: performFrequencyOnlyForwardTransform (data, true).
    void magnitudes (float* data) noexcept;

    // Bins 0 .. N/2 as (re, im) pairs in data[0 .. N+1] become N real samples in data[0 .. N-1],
    // scaled by 1/N; the imaginary parts of DC and Nyquist do not reach a real signal:
    // performRealOnlyInverseTransform (data).
    void inverse (float* data) noexcept;

    // The same with the bins given apart: binRe[0 .. N/2] and binIm[0 .. N/2] in, N real samples
    // out (which may be either of the two inputs' storage, if it holds N floats).
    void inverse (const float* binRe, const float* binIm, float* output) noexcept;

    // For tests: the baseline build of every loop, on any processor.
    void setBaselineOnly (bool baseline) noexcept
    {
        baselineOnly = baseline;
        halfFft.baselineOnly = baseline;
    }

private:
    void inverseBaseline (const float* binRe, const float* binIm, float* output) noexcept;
    void inverseWide (const float* binRe, const float* binIm, float* output) noexcept;
    void untangleAndTransform (const float* binRe, const float* binIm, float* output) noexcept;

    int size, half;
    SplitFft halfFft;
    std::vector<float> twiddleRe, twiddleIm; // e^(-2πik/N), k = 0 .. N/2
    std::vector<float> re, im;               // the half-size transform's data
    std::vector<float> splitRe, splitIm;     // bins 0 .. N/2 taken apart, for inverse (data)
    bool wide;                               // the processor has AVX2
    bool baselineOnly = false;
};
