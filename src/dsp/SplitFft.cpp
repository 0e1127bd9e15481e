#include "dsp/SplitFft.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <cstring>

// A stage of the transform: with n the length of the sub-transforms at this stage and s = N / n
// their number, input j = q + s·p (p < n/2, q < s) pairs with input j + N/2; their sum goes to
// output q + 2s·p and their difference, turned by w_p = e^(∓2πi p/n), to output q + 2s·p + s.
// The twiddle tables hold w_p at every j, so each stage reads them as contiguous lanes.

SplitFft::SplitFft (int order)
    : size (1 << std::max (0, order)), half (size / 2), wide (juce::SystemStats::hasAVX2())
{
    int numStages = 0;
    for (int s = 1; s < size; s *= 2)
        ++numStages;

    twiddleRe.resize ((size_t) std::max (1, numStages * half));
    twiddleIm.resize (twiddleRe.size());
    scratchRe.resize ((size_t) size);
    scratchIm.resize ((size_t) size);

    int stage = 0;
    for (int s = 1; s < size; s *= 2, ++stage)
    {
        const auto n = size / s;
        for (int j = 0; j < half; ++j)
        {
            const auto angle = -juce::MathConstants<double>::twoPi * (double) (j / s) / (double) n;
            twiddleRe[(size_t) (stage * half + j)] = (float) std::cos (angle);
            twiddleIm[(size_t) (stage * half + j)] = (float) std::sin (angle);
        }
    }
}

void SplitFft::perform (float* re, float* im, bool inverse) noexcept
{
    if (wide && ! baselineOnly)
        performWide (re, im, inverse);
    else
        performBaseline (re, im, inverse);
}

void SplitFft::performBaseline (float* re, float* im, bool inverse) noexcept
{
    stages (re, im, inverse);
}

// The same stages for AVX2 registers; no fused operations, so both builds give the same numbers.
__attribute__ ((target ("avx2"), flatten)) void SplitFft::performWide (float* re, float* im, bool inverse) noexcept
{
    stages (re, im, inverse);
}

namespace
{
MIRRAVANE_LANES_INLINE Lanes load (const float* p) noexcept
{
    Lanes v;
    std::memcpy (&v, p, sizeof v);
    return v;
}

MIRRAVANE_LANES_INLINE void store (float* p, Lanes v) noexcept
{
    std::memcpy (p, &v, sizeof v);
}

// Sums and differences of lanes that sit in groups of `s` (1, 2 or 4): the sixteen outputs from
// 2j on alternate a group of sums with a group of differences.
template <int s>
MIRRAVANE_LANES_INLINE void storeInterleaved (float* out, Lanes sums, Lanes differences) noexcept
{
    static_assert (s == 1 || s == 2 || s == 4, "groups of 1, 2 or 4 lanes");
    if constexpr (s == 1)
    {
        store (out, __builtin_shuffle (sums, differences, IntLanes { 0, 8, 1, 9, 2, 10, 3, 11 }));
        store (out + 8, __builtin_shuffle (sums, differences, IntLanes { 4, 12, 5, 13, 6, 14, 7, 15 }));
    }
    else if constexpr (s == 2)
    {
        store (out, __builtin_shuffle (sums, differences, IntLanes { 0, 1, 8, 9, 2, 3, 10, 11 }));
        store (out + 8, __builtin_shuffle (sums, differences, IntLanes { 4, 5, 12, 13, 6, 7, 14, 15 }));
    }
    else
    {
        store (out, __builtin_shuffle (sums, differences, IntLanes { 0, 1, 2, 3, 8, 9, 10, 11 }));
        store (out + 8, __builtin_shuffle (sums, differences, IntLanes { 4, 5, 6, 7, 12, 13, 14, 15 }));
    }
}

// One stage in lanes of eight, for s < 8 (the lanes span several p) or s >= 8 (they share one p).
template <int groups>
MIRRAVANE_LANES_INLINE void laneStage (const float* xr, const float* xi, float* yr, float* yi, const float* wr,
                                       const float* wi, float sign, int s, int half) noexcept
{
    for (int j = 0; j < half; j += 8)
    {
        const auto ar = load (xr + j), ai = load (xi + j);
        const auto br = load (xr + j + half), bi = load (xi + j + half);
        const auto twr = load (wr + j), twi = load (wi + j) * sign;
        const auto sr = ar + br, si = ai + bi;
        const auto dr = ar - br, di = ai - bi;
        const auto tr = dr * twr - di * twi, ti = dr * twi + di * twr;

        if constexpr (groups == 0)
        {
            const auto out = (j / s) * 2 * s + j % s;
            store (yr + out, sr);
            store (yi + out, si);
            store (yr + out + s, tr);
            store (yi + out + s, ti);
        }
        else
        {
            storeInterleaved<groups> (yr + 2 * j, sr, tr);
            storeInterleaved<groups> (yi + 2 * j, si, ti);
        }
    }
}
} // namespace

__attribute__ ((always_inline)) inline void SplitFft::stages (float* re, float* im, bool inverse) noexcept
{
    const auto sign = inverse ? -1.0f : 1.0f;
    float* xr = re;
    float* xi = im;
    float* yr = scratchRe.data();
    float* yi = scratchIm.data();

    int stage = 0;
    for (int s = 1; s < size; s *= 2, ++stage)
    {
        const auto* wr = twiddleRe.data() + stage * half;
        const auto* wi = twiddleIm.data() + stage * half;

        if (half < 8)
        {
            for (int j = 0; j < half; ++j)
            {
                const auto ar = xr[j], ai = xi[j], br = xr[j + half], bi = xi[j + half];
                const auto twr = wr[j], twi = wi[j] * sign;
                const auto dr = ar - br, di = ai - bi;
                const auto out = (j / s) * 2 * s + j % s;
                yr[out] = ar + br;
                yi[out] = ai + bi;
                yr[out + s] = dr * twr - di * twi;
                yi[out + s] = dr * twi + di * twr;
            }
        }
        else if (s == 1)
            laneStage<1> (xr, xi, yr, yi, wr, wi, sign, s, half);
        else if (s == 2)
            laneStage<2> (xr, xi, yr, yi, wr, wi, sign, s, half);
        else if (s == 4)
            laneStage<4> (xr, xi, yr, yi, wr, wi, sign, s, half);
        else
            laneStage<0> (xr, xi, yr, yi, wr, wi, sign, s, half);

        std::swap (xr, yr);
        std::swap (xi, yi);
    }

    if (xr != re)
    {
        std::copy (xr, xr + size, re);
        std::copy (xi, xi + size, im);
    }
}
