#pragma once

#include <cstring>

// Eight-lane values pass between inline functions only; their calling convention never matters.
#pragma GCC diagnostic ignored "-Wpsabi"

// Functions that take or return eight-lane values are always inlined: the engine's AVX2 build
// and the baseline build pass them in different registers, so an out-of-line call between the two
// would read garbage.
#define MIRRAVANE_LANES_INLINE __attribute__ ((always_inline)) inline
// The same for a lambda, after its noexcept: `[&] (Lanes x) noexcept MIRRAVANE_LANES_LAMBDA { ... }`.
#define MIRRAVANE_LANES_LAMBDA __attribute__ ((always_inline))

// Eight floats (or ints) treated as one value: the compiler's vector extension, so `a + b * c` is
// a handful of vector instructions (two SSE halves on any x86-64, one AVX register where the
// processor has it) while each lane still gets exactly the scalar arithmetic.
using Lanes = float __attribute__ ((vector_size (32)));
using IntLanes = int __attribute__ ((vector_size (32)));

// Four floats side by side, one SSE register: half of an eight-lane value, or four filters' lanes.
using HalfLanes = float __attribute__ ((vector_size (16)));

// Building eight lanes out of floats. Where eight lanes fill one AVX register (`wideRegisters`)
// the compiler does it in registers. The baseline build keeps eight lanes as two SSE halves, and
// builds a value lane by lane through memory: eight scalar stores, then a load of each half that
// cannot take its data from those stores and waits for them to reach the cache (some fifteen
// cycles, at every sample). Built as two halves, each half is one register and the load after it
// is served at once.
MIRRAVANE_LANES_INLINE Lanes fromHalves (HalfLanes low, HalfLanes high) noexcept
{
    union
    {
        HalfLanes halves[2];
        Lanes whole;
    } both;
    both.halves[0] = low;
    both.halves[1] = high;
    return both.whole;
}

// `v` in every lane, for the baseline build. (The AVX2 build gets the float itself, which it
// broadcasts in one instruction; this form would cost it a chain of lane inserts.)
MIRRAVANE_LANES_INLINE Lanes splatInHalves (float v) noexcept
{
    const HalfLanes half { v, v, v, v };
    return fromHalves (half, half);
}

// Lane k is laneAt (k).
template <typename LaneAt>
MIRRAVANE_LANES_INLINE Lanes assembleLanes (LaneAt&& laneAt, bool wideRegisters) noexcept
{
    if (wideRegisters)
    {
        Lanes lanes;
        for (int k = 0; k < 8; ++k)
            lanes[k] = laneAt (k);
        return lanes;
    }
    return fromHalves (HalfLanes { laneAt (0), laneAt (1), laneAt (2), laneAt (3) }, HalfLanes { laneAt (4), laneAt (5), laneAt (6), laneAt (7) });
}

// `product` as it stands, rounded on its own: a build with fused multiply-adds cannot fold it into
// the sum it goes on to, so every build gets the same number (an empty asm statement hands the
// value over as it is and costs nothing). For a float or four lanes in any build; for eight lanes
// only where they fill one register (an AVX build).
template <typename Value>
MIRRAVANE_LANES_INLINE Value roundedApart (Value product) noexcept
{
    asm ("" : "+x"(product));
    return product;
}

// Whether any lane of `v` has any bit set: four words tested at once.
MIRRAVANE_LANES_INLINE bool anyBitSet (IntLanes v) noexcept
{
    unsigned long long words[4];
    std::memcpy (words, &v, sizeof (words));
    return (words[0] | words[1] | words[2] | words[3]) != 0;
}

// sin (2πt) and cos (2πt) of eight turns t in [0, 1], to about 1.5e-7: each turn splits exactly into
// its nearest quarter and a remainder of at most an eighth, whose sine and cosine the Taylor series
// give to 2e-9 in five terms; each quarter turn then takes (sin, cos) to (cos, -sin).
MIRRAVANE_LANES_INLINE void sinCosOfTurns (Lanes turns, Lanes& sine, Lanes& cosine) noexcept
{
    const auto quarters = __builtin_convertvector (turns * 4.0f + 0.5f, IntLanes); // nearest, as turns >= 0
    const auto r = turns - __builtin_convertvector (quarters, Lanes) * 0.25f;
    const auto r2 = r * r;

    // The coefficients are (2π)^k / k!.
    const auto s = r * (6.28318531f + r2 * (-41.3417022f + r2 * (81.6052493f + r2 * (-76.7058598f + r2 * 42.0586939f))));
    const auto c = 1.0f + r2 * (-19.7392088f + r2 * (64.9393940f + r2 * (-85.4568172f + r2 * (60.2446414f - r2 * 26.4262568f))));

    // Bit masks and signs as arithmetic: a vector ?: without AVX falls apart into single lanes.
    const auto odd = -(quarters & 1); // all bits set on odd quarters
    const auto sineBits = ((IntLanes) c & odd) | ((IntLanes) s & ~odd);
    const auto cosineBits = ((IntLanes) s & odd) | ((IntLanes) c & ~odd);
    sine = (Lanes) sineBits * (1.0f - 2.0f * __builtin_convertvector ((quarters >> 1) & 1, Lanes));
    cosine = (Lanes) cosineBits * (1.0f - 2.0f * __builtin_convertvector (((quarters + 1) >> 1) & 1, Lanes));
}
