#!/usr/bin/env bash
# Renders the same signals through the three ways a user meets Mirravane, on the system it runs
# on: the LV2 in jalv on a JACK dummy backend (fed and recorded by jack-feed), the VST3 in
# vst3-render, and mirravane-render's demo phrase. The test tools are compiled here first, with
# this system's compiler. Usage: render-here.sh CHECKOUT TREE WORKDIR STATE
# (TREE: the unpacked tarball; STATE: the jalv state directory jalv-state.py writes)
set -euo pipefail
src="$1" tree="$2" work="$3" state="$4"
mkdir -p "$work"
sdk="$src/.deps/juce-8.0.6/modules/juce_audio_processors/format_types/VST3_SDK"
g++ -std=c++17 -O2 -I"$sdk" -o "$work/vst3-render" "$src/tests/release/vst3-render.cpp" \
  "$sdk/pluginterfaces/base/funknown.cpp" -ldl -lpthread
gcc -std=gnu99 -O2 -o "$work/jack-feed" "$src/tests/release/jack-feed.c" -ljack -lm

"$tree/mirravane-render" "$work/demo.wav"
"$work/vst3-render" "$tree/Mirravane.vst3" "$work/vst3.f32"

# A private JACK server, so nothing else on the machine is touched or joins in.
export JACK_DEFAULT_SERVER="mirravane-render-$$"
export JACK_NO_AUDIO_RESERVATION=1 JACK_NO_START_SERVER=1
# Synchronous mode: the server waits for every client each cycle, so a busy machine slows the
# render down instead of dropping cycles from it.
jackd --no-realtime --sync --timeout 5000 -d dummy -r 48000 -p 512 >"$work/jackd.log" 2>&1 &
jackd_pid=$!
jalv_pid=""
# jalv leaves first, so the server need not wait out its timeout for a client that is gone.
cleanup() {
  [ -n "$jalv_pid" ] && { kill "$jalv_pid" 2>/dev/null; wait "$jalv_pid" 2>/dev/null; }
  kill "$jackd_pid" 2>/dev/null; wait "$jackd_pid" 2>/dev/null || true
}
trap cleanup EXIT
"$work/jack-feed" --wait 2>/dev/null
# Only our bundle on jalv's search path.
mkdir -p "$work/lv2" && ln -sfn "$tree/Mirravane.lv2" "$work/lv2/Mirravane.lv2"
# jalv reads commands from its input until it ends: give it one that stays open while we run.
rm -f "$work/jalv.in" && mkfifo "$work/jalv.in" && exec 3<>"$work/jalv.in"
# Mod 0 (jalv-state.py says why); jalv loads it before the plug-in runs.
LV2_PATH="$work/lv2" jalv -x -n mirravane -l "$state" "https://mirravane.audio/plugins/mirravane" <&3 >"$work/jalv.log" 2>&1 &
jalv_pid=$!
if ! "$work/jack-feed" mirravane "$work/lv2.f32"; then
  cat "$work/jackd.log" "$work/jalv.log"
  exit 1
fi
