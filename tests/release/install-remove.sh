#!/usr/bin/env bash
# The .deb on a clean Debian system of the given release (a minimal debootstrap root, cached):
# `apt install ./mirravane_….deb` pulls in what it needs and nothing fails; the installed renderer
# and plug-in binaries find every library and symbol there; `apt remove` (and autoremove of what
# came with it) leaves the same packages and the same files as before.
# Usage: install-remove.sh CHECKOUT PACKAGE_DIR SUITE
set -euo pipefail
src="$1" out="$2" suite="$3"
[ "$(id -u)" -eq 0 ] || { echo "SKIP: needs root (chroot)"; exit 77; }
command -v debootstrap >/dev/null || { echo "SKIP: debootstrap is not installed"; exit 77; }
source "$src/scripts/roots.sh"
version="$(head -n1 "$src/VERSION" | tr -d '[:space:]')"
deb="$out/mirravane_${version}_amd64.deb"
[ -f "$deb" ] || { echo "FAIL: no $deb"; exit 1; }
case "$deb" in "$src"/*) ;; *) echo "FAIL: $deb is not inside $src, so the root cannot see it"; exit 1 ;; esac

name="$suite-clean"
r="$(make_root "$name")"
# A failed run may leave the root changed: start the next one from a fresh root.
trap 'status=$?; [ $status -eq 0 ] || drop_root "$name"; exit $status' EXIT

state() {
  chroot "$r" dpkg-query -W -f='${db:Status-Abbrev} ${Package} ${Version}\n' | sort
  (cd "$r" && find usr etc opt var/lib/dpkg/info ! -path 'etc/ld.so.cache' | sort)
}
before="$(state)"

export DEBIAN_FRONTEND=noninteractive
in_root "$r" apt-get install -y -q --no-install-recommends "$deb" >"$out/install-$suite.log" 2>&1 ||
  { cat "$out/install-$suite.log"; echo "FAIL: apt install refused the package on $suite"; exit 1; }
grep -E '^(Setting up|E:|W:)' "$out/install-$suite.log" || true

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
for f in /usr/lib/vst3/Mirravane.vst3/Contents/x86_64-linux/Mirravane.so /usr/lib/lv2/Mirravane.lv2/libMirravane.so \
  /usr/bin/mirravane-render /usr/bin/mirravane; do
  [ -f "$r$f" ] || { fail "$f is not installed"; continue; }
  # The system's own loader lists every library and symbol version it cannot resolve.
  listing="$(chroot "$r" /lib64/ld-linux-x86-64.so.2 --list "$f" 2>&1 || true)"
  if grep -q 'not found' <<<"$listing"; then fail "$f on $suite:"; grep 'not found' <<<"$listing"; fi
done
reported="$(in_root "$r" mirravane-render --version 2>&1 || true)"
[ "$reported" = "mirravane-render $version" ] || fail "mirravane-render --version on $suite: $reported"
in_root "$r" mirravane-render --tail 0.5 /tmp/demo.wav || fail "mirravane-render cannot render the demo on $suite"

in_root "$r" apt-get remove -y -q mirravane >>"$out/install-$suite.log" 2>&1 || fail "apt remove failed"
in_root "$r" apt-get autoremove --purge -y -q >>"$out/install-$suite.log" 2>&1 || fail "apt autoremove failed"
after="$(state)"
if [ "$before" != "$after" ]; then
  fail "the system differs after removing the package:"
  diff <(echo "$before") <(echo "$after") | head -n 40
fi
[ "$failures" -eq 0 ] && echo "PASS: installed, ran and removed cleanly on $suite" || exit 1
