#include "dsp/ExactSinCos.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <immintrin.h>

namespace
{
// The library's constants: 2/π scaled by 2^24 (it rounds to the nearest quarter by an integer
// shift), π/2, and the coefficients of its odd (sine) and even (cosine) polynomials.
constexpr double halfPiInverseScaled = 0x1.45f306dc9c883p+23;
constexpr double halfPi = 0x1.921fb54442d18p+0;
constexpr double s1 = -0x1.555545995a603p-3, s2 = 0x1.1107605230bc4p-7, s3 = -0x1.994eb3774cf24p-13;
constexpr double c0 = 1.0, c1 = -0x1.ffffffd0c621cp-2, c2 = 0x1.55553e1068f19p-5, c3 = -0x1.6c087e89a359dp-10,
                 c4 = 0x1.99343027bf8c3p-16;

// Exponent fields (the top twelve bits below the sign) that bound the library's special ranges.
constexpr int tinyBelow = 0x398;  // |x| < 2^-12: the sine is x itself and the cosine 1
constexpr int largeFrom = 0x42e;  // |x| >= 120: a slower reduction, left to the library

void runLibrary (const float* angles, float* sines, float* cosines, int count) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        const auto angle = angles[i];
        sines[i] = std::sin (angle);
        cosines[i] = std::cos (angle);
    }
}

// The whole groups of four angles, `fourAt (i)` giving angles i to i + 3 in a register (read from
// memory, or made on the way); returns how many angles it did.
template <typename FourAt>
__attribute__ ((target ("avx2,fma"))) int runWideGroups (FourAt&& fourAt, float* sines, float* cosines, int count) noexcept
{
    int i = 0;
    for (; i + 4 <= count; i += 4)
    {
        const auto angle = fourAt (i);
        const auto field = _mm_and_si128 (_mm_srli_epi32 (_mm_castps_si128 (angle), 20), _mm_set1_epi32 (0x7ff));
        if (_mm_movemask_epi8 (_mm_cmpgt_epi32 (field, _mm_set1_epi32 (largeFrom - 1))) != 0)
        {
            alignas (16) float four[4];
            _mm_store_ps (four, angle);
            runLibrary (four, sines + i, cosines + i, 4);
            continue;
        }

        // The nearest quarter turn n, and the remainder r = x − n·π/2 with a single rounding.
        const auto x = _mm256_cvtps_pd (angle);
        auto quarter = _mm256_cvttpd_epi32 (_mm256_mul_pd (x, _mm256_set1_pd (halfPiInverseScaled)));
        quarter = _mm_srai_epi32 (_mm_add_epi32 (quarter, _mm_set1_epi32 (0x800000)), 24);
        const auto r = _mm256_fnmadd_pd (_mm256_cvtepi32_pd (quarter), _mm256_set1_pd (halfPi), x);

        // Quarters 1 and 2 turn the sine's argument over (n's two low bits differ); quarters 2
        // and 3 turn the cosine over (n's second bit).
        const auto wideQuarter = _mm256_cvtepi32_epi64 (quarter);
        const auto oddSign = _mm256_castsi256_pd (_mm256_slli_epi64 (_mm256_xor_si256 (wideQuarter, _mm256_srli_epi64 (wideQuarter, 1)), 63));
        const auto evenSign = _mm256_castsi256_pd (_mm256_slli_epi64 (_mm256_srli_epi64 (wideQuarter, 1), 63));

        const auto xs = _mm256_xor_pd (r, oddSign);
        const auto x2 = _mm256_mul_pd (r, r);
        const auto x3 = _mm256_mul_pd (x2, xs);
        const auto x4 = _mm256_mul_pd (x2, x2);
        const auto x5 = _mm256_mul_pd (x2, x3);
        const auto x6 = _mm256_mul_pd (x2, x4);

        const auto oddTail = _mm256_fmadd_pd (x2, _mm256_set1_pd (s3), _mm256_set1_pd (s2));
        const auto evenTail = _mm256_fmadd_pd (x2, _mm256_set1_pd (c4), _mm256_set1_pd (c3));
        const auto evenHead = _mm256_fmadd_pd (x2, _mm256_set1_pd (c1), _mm256_set1_pd (c0));
        const auto oddHead = _mm256_fmadd_pd (x3, _mm256_set1_pd (s1), xs);
        const auto evenMiddle = _mm256_fmadd_pd (x4, _mm256_set1_pd (c2), evenHead);
        const auto odd = _mm256_cvtpd_ps (_mm256_fmadd_pd (oddTail, x5, oddHead));
        const auto even = _mm256_cvtpd_ps (_mm256_xor_pd (_mm256_fmadd_pd (evenTail, x6, evenMiddle), evenSign));

        // Odd quarters swap the two.
        const auto swap = _mm_castsi128_ps (_mm_slli_epi32 (quarter, 31));
        auto sine = _mm_blendv_ps (odd, even, swap);
        auto cosine = _mm_blendv_ps (even, odd, swap);

        const auto tiny = _mm_castsi128_ps (_mm_cmplt_epi32 (field, _mm_set1_epi32 (tinyBelow)));
        sine = _mm_blendv_ps (sine, angle, tiny);
        cosine = _mm_blendv_ps (cosine, _mm_set1_ps (1.0f), tiny);

        _mm_storeu_ps (sines + i, sine);
        _mm_storeu_ps (cosines + i, cosine);
    }
    return i;
}

__attribute__ ((target ("avx2,fma"))) void runWide (const float* angles, float* sines, float* cosines, int count) noexcept
{
    const auto done = runWideGroups ([&] (int i) noexcept { return _mm_loadu_ps (angles + i); }, sines, cosines, count);
    runLibrary (angles + done, sines + done, cosines + done, count - done);
}

// Four steps of the phase at once, where that gives exactly what four single steps give. Within one
// binade [2^e, 2^(e+1)) every float lies on one grid, so a step that stays in the binade adds the
// increment rounded to that grid (unless the increment lies exactly half way between two grid
// points, where the rounding would follow the phase's last bit); four steps then add four times
// that, and every sum on the grid is exact.
struct FourSteps
{
    float step = 0.0f;               // the increment on the grid
    float top = 0.0f;                // the binade's top: the four steps must stay below it
    bool usable = false;

    FourSteps (float phase, float increment) noexcept
    {
        std::uint32_t bits;
        std::memcpy (&bits, &phase, sizeof bits);
        const auto exponent = (int) (bits >> 23);
        // Positive, normal phases whose grid is a normal float; a positive increment.
        if (phase <= 0.0f || exponent < 24 || exponent > 126 || ! (increment > 0.0f))
            return;

        // The grid is 2^(exponent - 150): it and its inverse as doubles, straight from their bits,
        // so the increment is measured in grid points exactly, with no division.
        const auto topBits = (std::uint32_t) (exponent + 1) << 23;
        std::memcpy (&top, &topBits, sizeof top);
        const auto gridBits = (std::uint64_t) (1023 + exponent - 150) << 52;
        const auto inverseGridBits = (std::uint64_t) (1023 + 150 - exponent) << 52;
        double grid, inverseGrid;
        std::memcpy (&grid, &gridBits, sizeof grid);
        std::memcpy (&inverseGrid, &inverseGridBits, sizeof inverseGrid);

        const auto units = (double) increment * inverseGrid;
        const auto whole = std::floor (units);
        const auto fraction = units - whole;
        if (fraction == 0.5 || 4.0 * (whole + 1.0) >= 0x1p24) // a tie, or a step too fine for the sums to stay exact
            return;
        step = (float) ((fraction > 0.5 ? whole + 1.0 : whole) * grid);
        usable = true;
    }

    // Whether four steps from `phase` stay below the top (and so never wrap).
    bool fit (float phase) const noexcept { return usable && phase + 4.0f * step < top; }
};

__attribute__ ((target ("avx2,fma"))) void runWidePhase (float& phase, float increment, float* sines, float* cosines, int count) noexcept
{
    auto p = phase;
    FourSteps steps { p, increment };
    const auto twoPi = _mm_set1_ps (juce::MathConstants<float>::twoPi);
    const auto done = runWideGroups ([&] (int) noexcept
                                     {
                                         if (steps.fit (p))
                                         {
                                             const auto four = _mm_add_ps (_mm_set1_ps (p), _mm_mul_ps (_mm_set1_ps (steps.step), _mm_setr_ps (1.0f, 2.0f, 3.0f, 4.0f)));
                                             p += 4.0f * steps.step;
                                             return _mm_mul_ps (four, twoPi);
                                         }
                                         const auto a = ExactSinCos::stepPhase (p, increment);
                                         const auto b = ExactSinCos::stepPhase (p, increment);
                                         const auto c = ExactSinCos::stepPhase (p, increment);
                                         const auto d = ExactSinCos::stepPhase (p, increment);
                                         steps = FourSteps { p, increment };
                                         return _mm_setr_ps (a, b, c, d);
                                     },
                                     sines, cosines, count);
    for (int i = done; i < count; ++i)
    {
        const auto angle = ExactSinCos::stepPhase (p, increment);
        runLibrary (&angle, sines + i, cosines + i, 1);
    }
    phase = p;
}

// Angles where a difference would show first: either side of every quarter turn out to ±4 turns,
// the special ranges' edges, and a dense sweep over two turns either way.
std::vector<float> probeAngles()
{
    std::vector<float> angles { 0.0f, -0.0f, 0x1p-13f, -0x1p-13f, 0x1p-12f, 0x1.fffffep-13f, 1.0e-30f, 119.99f, -119.99f };

    for (int quarter = -16; quarter <= 16; ++quarter)
    {
        auto edge = (float) (quarter * 1.5707963267948966);
        for (int step = 0; step < 8; ++step)
        {
            angles.push_back (edge);
            edge = std::nextafter (edge, 1000.0f);
        }
        edge = (float) (quarter * 1.5707963267948966 + 0.7853981633974483);
        for (int step = 0; step < 4; ++step)
        {
            angles.push_back (edge);
            edge = std::nextafter (edge, -1000.0f);
        }
    }

    for (int i = -40000; i <= 40000; ++i)
        angles.push_back ((float) i * 3.2e-4f);
    return angles;
}

bool agreesWithLibrary()
{
    const auto angles = probeAngles();
    const auto count = (int) angles.size();
    std::vector<float> sines ((size_t) count), cosines ((size_t) count), librarySines ((size_t) count), libraryCosines ((size_t) count);
    runWide (angles.data(), sines.data(), cosines.data(), count);
    runLibrary (angles.data(), librarySines.data(), libraryCosines.data(), count);
    return std::memcmp (sines.data(), librarySines.data(), sizeof (float) * (size_t) count) == 0
        && std::memcmp (cosines.data(), libraryCosines.data(), sizeof (float) * (size_t) count) == 0;
}
} // namespace

namespace ExactSinCos
{
bool available() noexcept
{
    static const bool agrees = __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma") && agreesWithLibrary();
    return agrees;
}

void run (const float* angles, float* sines, float* cosines, int count) noexcept
{
    runWide (angles, sines, cosines, count);
}

void runPhase (float& phase, float increment, float* sines, float* cosines, int count) noexcept
{
    runWidePhase (phase, increment, sines, cosines, count);
}
} // namespace ExactSinCos
