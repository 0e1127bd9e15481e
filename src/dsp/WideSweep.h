#pragma once

// For functions made of plain sweeps over a block (copies, gains, mixes, peaks): compiled twice,
// for AVX2 registers and for any x86-64, and the loader picks the build this processor runs once.
// No fused operations either way, so both builds give the same numbers. (Not in sanitizer builds:
// the loader runs the picking before a sanitizer's run-time is ready.)
#if defined(__x86_64__) && defined(__GNUC__) && ! defined(__clang__) && ! defined(__SANITIZE_ADDRESS__) && ! defined(__SANITIZE_THREAD__)
 #define MIRRAVANE_WIDE_SWEEP __attribute__ ((target_clones ("avx2", "default")))
#else
 #define MIRRAVANE_WIDE_SWEEP
#endif
