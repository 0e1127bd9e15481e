#!/usr/bin/env bash
# Builds the unit and integration tests with sanitizers in their own tree and runs them.
#   scripts/sanitize.sh asan   AddressSanitizer + UndefinedBehaviorSanitizer, the whole unit suite
#   scripts/sanitize.sh tsan   ThreadSanitizer, the concurrency stress tests
# Any report in the project's own code fails the run; known reports inside the framework or the
# system libraries are listed, with the reason, in tests/sanitizers/.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

kind="${1:-asan}"
case "$kind" in
  asan) flags="address,undefined"; filter="${MIRRAVANE_SANITIZE_FILTER:-*}" ;;
  tsan) flags="thread"; filter="${MIRRAVANE_SANITIZE_FILTER:-*Concurrency*:*RealtimeSafety*:EditorLifetime*:MessageThreadCall*}" ;;
  *) echo "usage: $0 asan|tsan" >&2; exit 2 ;;
esac

build_dir="$root/build-$kind"
bootstrap
configure -DMIRRAVANE_SANITIZE="$flags"
build --target mirravane_tests

supp="$root/tests/sanitizers"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="suppressions=$supp/tsan.supp:halt_on_error=1:second_deadlock_stack=1"

# A hang ends the run as a failure after 30 minutes (the whole instrumented suite takes about 3).
suite=(timeout 1800 "$build_dir/tests/mirravane_tests" --gtest_filter="$filter")
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
  xvfb-run -a -s "-screen 0 1920x1080x24" "${suite[@]}" </dev/null
else
  "${suite[@]}" </dev/null
fi
