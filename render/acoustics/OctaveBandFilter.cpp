/*
 * Designs a sixth-order octave band-pass from a nominal frequency and a sample rate, then filters
 * with it or reports its gain. The constructor derives the exact mid-band and edges, maps each
 * Butterworth prototype pole to the band and then to the z-plane, and stores three gain-normalised
 * biquads. process() runs those sections in cascade over a copy of the input, and magnitudeAt()
 * multiplies their responses.
 */
#include "OctaveBandFilter.h"

#include <cmath>
#include <complex>

namespace
{
using Complex = std::complex<double>;
constexpr double pi = 3.14159265358979323846;
} // namespace

double OctaveBandFilter::exactMidBand (double nominalHz)
{
    // Rounds to the nearest third-decade step, e.g. 125 Hz gives k = -3 and 1000 · 10^(-0.9) ≈
    // 125.9 Hz.
    const auto k = std::round (std::log10 (nominalHz / 1000.0) * 10.0 / 3.0);
    return 1000.0 * std::pow (10.0, 3.0 * k / 10.0);
}

OctaveBandFilter::OctaveBandFilter (double nominalHz, double rate)
    : sampleRate (rate), midBand (exactMidBand (nominalHz))
{
    lowerEdge = midBand * std::pow (10.0, -3.0 / 20.0);
    upperEdge = midBand * std::pow (10.0, 3.0 / 20.0);
    // When false, the sections stay all zero.
    usable = rate > 0.0 && upperEdge < 0.5 * rate;
    if (! usable)
        return;

    // Pre-warped edges, so the digital band has its -3 dB points where the analogue one has them.
    const auto warp = [&] (double hz) { return 2.0 * rate * std::tan (pi * hz / rate); };
    const auto wl = warp (lowerEdge), wu = warp (upperEdge);
    const auto w0 = std::sqrt (wl * wu), bandwidth = wu - wl;

    // Third-order Butterworth prototype poles; each becomes a pair of band-pass poles.
    const Complex prototype[] { std::polar (1.0, 2.0 * pi / 3.0), Complex (-1.0, 0.0), std::polar (1.0, 4.0 * pi / 3.0) };
    const auto centre = std::polar (1.0, 2.0 * pi * midBand / rate);

    int section = 0;
    for (const auto& p : prototype)
    {
        // Roots of s² − p·B·s + w0² = 0, the two band-pass poles born from prototype pole p.
        const auto root = std::sqrt (p * p * bandwidth * bandwidth - 4.0 * w0 * w0);
        for (const auto& s : { (p * bandwidth + root) * 0.5, (p * bandwidth - root) * 0.5 })
        {
            const auto z = (2.0 * rate + s) / (2.0 * rate - s);
            // Conjugate poles would give the same section; this keeps only upper-half-plane ones,
            // and at most three.
            if (z.imag() <= 0.0 || section >= 3)
                continue; // one of each conjugate pair

            // Zeros at z = 1 and z = -1 (b1 is zero); the denominator is (1 − z·z⁻¹)(1 − z̄·z⁻¹).
            Biquad b { 1.0, 0.0, -1.0, -2.0 * z.real(), std::norm (z) };
            // Unity gain at the mid-band frequency, section by section.
            const auto zi = 1.0 / centre;
            const auto h = (b.b0 + b.b1 * zi + b.b2 * zi * zi) / (1.0 + b.a1 * zi + b.a2 * zi * zi);
            const auto g = 1.0 / std::abs (h);
            b.b0 *= g;
            b.b2 *= g;
            sections[(size_t) section++] = b;
        }
    }
    // False when fewer than three upper-half-plane poles were found.
    usable = section == 3;
}

std::vector<double> OctaveBandFilter::process (const float* samples, int numSamples) const
{
    // A negative count yields an empty output.
    std::vector<double> out ((size_t) std::max (0, numSamples));
    for (int n = 0; n < numSamples; ++n)
        out[(size_t) n] = samples[n];

    for (const auto& b : sections)
    {
        double s1 = 0.0, s2 = 0.0; // transposed direct form II
        for (auto& x : out)
        {
            const auto y = b.b0 * x + s1;
            s1 = b.b1 * x - b.a1 * y + s2;
            s2 = b.b2 * x - b.a2 * y;
            x = y;
        }
    }
    return out;
}

double OctaveBandFilter::magnitudeAt (double hz) const
{
    // z⁻¹ on the unit circle at hz.
    const auto zi = 1.0 / std::polar (1.0, 2.0 * pi * hz / sampleRate);
    Complex h (1.0, 0.0);
    for (const auto& b : sections)
        h *= (b.b0 + b.b1 * zi + b.b2 * zi * zi) / (1.0 + b.a1 * zi + b.a2 * zi * zi);
    return std::abs (h);
}
