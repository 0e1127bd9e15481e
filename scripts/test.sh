#!/usr/bin/env bash
# Builds everything and runs the whole test suite; window tests run on a virtual display.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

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
