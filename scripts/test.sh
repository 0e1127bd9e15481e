#!/usr/bin/env bash
# Builds everything and runs the whole test suite; window tests run on a virtual display.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

started=$SECONDS
bootstrap
configure
build

xvfb_pid=""
cleanup() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true; }
trap cleanup EXIT

if [ -z "${DISPLAY:-}" ]; then
  for display in $(seq 91 120); do
    [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ] && continue
    Xvfb ":$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 1 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
    export DISPLAY=":$display"
    break
  done
fi

ctest --test-dir "$build_dir" --output-on-failure --parallel "$jobs" --timeout 900 </dev/null

# The sanitizer runs build the project again, instrumented, in trees of their own; with a warm
# compiler cache that takes a minute or two, from cold about half an hour each. They run when the
# time spent so far leaves room inside CI's 90 minutes (MIRRAVANE_SANITIZERS=auto, the default);
# =always runs them regardless and =never leaves them to scripts/sanitize.sh.
sanitizers="${MIRRAVANE_SANITIZERS:-auto}"
fits() { [ "$sanitizers" = always ] || { [ "$sanitizers" = auto ] && [ $((SECONDS - started)) -lt "$1" ]; }; }
if fits 2100; then
  echo "== AddressSanitizer + UndefinedBehaviorSanitizer: the unit and integration suite"
  bash "$root/scripts/sanitize.sh" asan
else
  echo "== sanitizer runs skipped ($((SECONDS - started)) s spent; scripts/sanitize.sh asan|tsan runs them)"
fi
if fits 2700; then
  echo "== ThreadSanitizer: the concurrency stress"
  bash "$root/scripts/sanitize.sh" tsan
elif [ "$sanitizers" != never ]; then
  echo "== ThreadSanitizer run skipped ($((SECONDS - started)) s spent; scripts/sanitize.sh tsan runs it)"
fi
