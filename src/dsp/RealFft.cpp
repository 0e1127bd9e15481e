#include "dsp/RealFft.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

RealFft::RealFft (int order)
    : size (1 << order), half (size / 2), halfFft (order - 1),
      twiddleRe ((size_t) half + 1), twiddleIm ((size_t) half + 1), re ((size_t) half), im ((size_t) half),
      splitRe ((size_t) half + 1), splitIm ((size_t) half + 1), wide (juce::SystemStats::hasAVX2())
{
    for (int k = 0; k <= half; ++k)
    {
        const auto angle = -juce::MathConstants<double>::twoPi * k / size;
        twiddleRe[(size_t) k] = (float) std::cos (angle);
        twiddleIm[(size_t) k] = (float) std::sin (angle);
    }
}

void RealFft::magnitudes (float* data) noexcept
{
    for (int n = 0; n < half; ++n)
    {
        re[(size_t) n] = data[2 * n];
        im[(size_t) n] = data[2 * n + 1];
    }

    halfFft.perform (re.data(), im.data(), false);

    // Bin k of the real signal from Z[k] and Z[N/2 - k]: even = (Z[k] + Z*[N/2-k]) / 2,
    // odd = -i (Z[k] - Z*[N/2-k]) / 2, bin = even + e^(-2πik/N) odd.
    for (int k = 0; k <= half; ++k)
    {
        const auto a = (size_t) (k % half), b = (size_t) ((half - k) % half);
        const auto evenRe = 0.5f * (re[a] + re[b]), evenIm = 0.5f * (im[a] - im[b]);
        const auto oddRe = 0.5f * (im[a] + im[b]), oddIm = -0.5f * (re[a] - re[b]);
        const auto wr = twiddleRe[(size_t) k], wi = twiddleIm[(size_t) k];
        const auto binRe = evenRe + (wr * oddRe - wi * oddIm);
        const auto binIm = evenIm + (wr * oddIm + wi * oddRe);
        data[k] = std::sqrt (binRe * binRe + binIm * binIm); // no overflow to guard against here
    }

    std::fill (data + half + 1, data + 2 * size, 0.0f);
}

void RealFft::inverse (float* data) noexcept
{
    for (int k = 0; k <= half; ++k)
    {
        splitRe[(size_t) k] = data[2 * k];
        splitIm[(size_t) k] = data[2 * k + 1];
    }
    inverse (splitRe.data(), splitIm.data(), data);
}

void RealFft::inverse (const float* binRe, const float* binIm, float* output) noexcept
{
    if (wide && ! baselineOnly)
        inverseWide (binRe, binIm, output);
    else
        inverseBaseline (binRe, binIm, output);
}

void RealFft::inverseBaseline (const float* binRe, const float* binIm, float* output) noexcept
{
    untangleAndTransform (binRe, binIm, output);
}

// The same loops built for AVX2 registers; no fused operations, so the same numbers.
__attribute__ ((target ("avx2"), flatten)) void RealFft::inverseWide (const float* binRe, const float* binIm, float* output) noexcept
{
    untangleAndTransform (binRe, binIm, output);
}

__attribute__ ((always_inline)) inline void RealFft::untangleAndTransform (const float* binRe, const float* binIm, float* output) noexcept
{
    // Z[k] = even + i odd, with even = (X[k] + X*[N/2-k]) / 2 and odd = (X[k] - X*[N/2-k]) / 2
    // turned by e^(+2πik/N). DC and Nyquist are real in a real signal, so k = 0 (which pairs them)
    // goes alone and the rest runs without a test per bin.
    const auto untangle = [this] (int k, float xr, float xi, float cr, float ci)
    {
        const auto evenRe = 0.5f * (xr + cr), evenIm = 0.5f * (xi + ci);
        const auto dr = 0.5f * (xr - cr), di = 0.5f * (xi - ci);
        const auto wr = twiddleRe[(size_t) k], wi = -twiddleIm[(size_t) k];
        const auto oddRe = dr * wr - di * wi, oddIm = dr * wi + di * wr;
        re[(size_t) k] = evenRe - oddIm;
        im[(size_t) k] = evenIm + oddRe;
    };

    untangle (0, binRe[0], 0.0f, binRe[half], 0.0f);
    for (int k = 1; k < half; ++k)
        untangle (k, binRe[k], binIm[k], binRe[half - k], -binIm[half - k]);

    halfFft.perform (re.data(), im.data(), true);

    const auto scale = 1.0f / (float) half;
    for (int n = 0; n < half; ++n)
    {
        output[2 * n] = re[(size_t) n] * scale;
        output[2 * n + 1] = im[(size_t) n] * scale;
    }
}
