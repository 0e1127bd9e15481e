#pragma once

#include <array>
#include <vector>

// One octave band as IEC 61260 draws it: band edges at fm · 10^(±3/20) around the base-ten mid-band
// frequency fm = 1000 · 10^(3k/10), shaped by a sixth-order Butterworth band-pass (a third-order
// low-pass prototype moved to the band), built as three biquads by the bilinear transform with the
// edges pre-warped, so the response is −3 dB exactly at both edges and 0 dB at fm.
class OctaveBandFilter
{
public:
    // nominalHz is 125, 250, ... 8000; the exact mid-band frequency is derived from it.
    OctaveBandFilter (double nominalHz, double sampleRate);

    // False when the band's upper edge lies at or above the Nyquist frequency.
    bool isUsable() const noexcept { return usable; }

    double midBandHz() const noexcept { return midBand; }
    double lowerEdgeHz() const noexcept { return lowerEdge; }
    double upperEdgeHz() const noexcept { return upperEdge; }

    // Filters the samples causally, from a cleared state.
    std::vector<double> process (const float* samples, int numSamples) const;

    // |H| at a frequency, for checking the design.
    double magnitudeAt (double hz) const;

    // Exact mid-band frequency of a nominal octave: 1000 · 10^(3k/10) with k the nearest octave index.
    static double exactMidBand (double nominalHz);

private:
    struct Biquad { double b0, b1, b2, a1, a2; };

    std::array<Biquad, 3> sections {};
    double sampleRate, midBand, lowerEdge, upperEdge;
    bool usable = false;
};
