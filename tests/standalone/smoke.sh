#!/bin/sh
# The Standalone app must start and keep running on a display, with or without an audio device.
app="$1"
[ -n "${DISPLAY:-}" ] || { echo "no display"; exit 77; }
home="$(mktemp -d)"
HOME="$home" "$app" >/dev/null 2>&1 &
pid=$!
sleep 5
if ! kill -0 "$pid" 2>/dev/null; then
  wait "$pid"; echo "the app ended early with status $?"; rm -rf "$home"; exit 1
fi
kill "$pid"; wait "$pid" 2>/dev/null
rm -rf "$home"
echo "the app ran for 5 s"
