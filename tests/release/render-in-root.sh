#!/usr/bin/env bash
# The tarball's binaries on another Debian release, with that release's own libraries and hosts:
# jalv runs the LV2, a loader compiled there runs the VST3, and mirravane-render renders its demo.
# Each render must match the same render made here on Debian 12 within -100 dB.
# Usage: render-in-root.sh CHECKOUT PACKAGE_DIR SUITE
set -euo pipefail
src="$1" out="$2" suite="$3"
[ "$(id -u)" -eq 0 ] || { echo "SKIP: needs root (chroot)"; exit 77; }
for tool in debootstrap jalv jackd python3; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
source "$src/scripts/roots.sh"
version="$(head -n1 "$src/VERSION" | tr -d '[:space:]')"
tarball="$out/mirravane-$version-linux-x86_64.tar.gz"
[ -f "$tarball" ] || { echo "FAIL: no $tarball"; exit 1; }

# Work where the root sees it: the checkout is mounted into the root at its own path.
work="$src/build-release/render-check/$suite"
rm -rf "$work" "$work-here"
mkdir -p "$work" "$work-here"
tar -xzf "$tarball" -C "$work"
tar -xzf "$tarball" -C "$work-here"
tree="$work/mirravane-$version-linux-x86_64"
python3 "$src/tests/release/jalv-state.py" "$work/state"

# The root: bullseye's is the release build's own (it has the compiler already).
r="$(make_root "$suite" g++ libc6-dev pkg-config libjack-jackd2-dev jackd2 jalv)"
echo "== $suite"
in_root "$r" bash "$src/tests/release/render-here.sh" "$src" "$tree" "$work" "$work/state" | tee "$work/render.log"
echo "== Debian 12 (this machine)"
bash "$src/tests/release/render-here.sh" "$src" "$work-here/mirravane-$version-linux-x86_64" "$work-here" "$work/state"

failures=0
# What a VST3 host shows as the plug-in's version is the VERSION file's.
grep -qx "vst3-render: Mirravane $version by Mirravane Audio" "$work/render.log" ||
  { echo "FAIL: the VST3 does not report version $version on $suite"; failures=$((failures + 1)); }
for f in lv2.f32 vst3.f32 demo.wav; do
  echo -n "$f on $suite against Debian 12: "
  python3 "$src/tests/release/compare.py" "$work-here/$f" "$work/$f" || failures=$((failures + 1))
done
[ "$failures" -eq 0 ] && echo "PASS" || exit 1
