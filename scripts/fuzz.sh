#!/usr/bin/env bash
# Builds the fuzz targets (clang, address and undefined-behaviour sanitizers, the framework included)
# in build-fuzz/ and runs each for SECONDS (default 60), starting from its seed corpus in the tree.
# Inputs that reach new code go to build-fuzz/corpus/ (kept between runs, never into the tree);
# crashing inputs go to build-fuzz/crashes/. Exits non-zero if any target crashed.
#   scripts/fuzz.sh [SECONDS_PER_TARGET] [extra libFuzzer flags, e.g. -max_len=65536]
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

seconds="${1:-60}"
shift || true
fuzz_dir="${MIRRAVANE_FUZZ_BUILD_DIR:-$root/build-fuzz}"
seeds="$root/tests/fuzz/corpus"

bootstrap
# The compiler is chosen on the first configure only; later runs keep the tree's own.
CC=clang CXX=clang++ cmake -S "$root" -B "$fuzz_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DMIRRAVANE_FUZZ=ON -DMIRRAVANE_BUILD_TESTS=OFF >/dev/null
cmake --build "$fuzz_dir" --parallel "$jobs" --target mirravane_fuzz_state mirravane_fuzz_presets

# Any sanitizer report ends the run as a crash, with a symbolised stack.
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
symbolizer="$(command -v llvm-symbolizer || true)"
[ -n "$symbolizer" ] && export ASAN_SYMBOLIZER_PATH="$symbolizer"

mkdir -p "$fuzz_dir/crashes"
failed=()

run() {
  local name="$1" seed_dir="$2"
  shift 2
  local corpus="$fuzz_dir/corpus/$name"
  mkdir -p "$corpus"
  echo "fuzz: $name for ${seconds}s (seeds $seed_dir, new inputs $corpus)"
  if ! "$fuzz_dir/tests/fuzz/mirravane_fuzz_$name" "$corpus" "$seed_dir" \
       -max_total_time="$seconds" -timeout=20 -dict="$root/tests/fuzz/xml.dict" \
       -artifact_prefix="$fuzz_dir/crashes/$name-" -print_final_stats=1 "$@"; then
    failed+=("$name")
  fi
}

run state "$seeds/state" "$@"
run presets "$seeds/preset" "$@"

if [ "${#failed[@]}" -gt 0 ]; then
  echo "fuzz: crashed: ${failed[*]} (inputs in $fuzz_dir/crashes)" >&2
  exit 1
fi
echo "fuzz: no crashes"
