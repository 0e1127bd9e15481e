#!/usr/bin/env bash
# The two downloads as a user and the archive's tools see them: every binary in them needs no
# symbol newer than GLIBC_2.31 (Debian 11, Ubuntu 20.04), lintian finds no error or warning in the
# .deb, both hold what the README promises, and each names the version in the VERSION file.
# Usage: check-packages.sh CHECKOUT PACKAGE_DIR
set -euo pipefail
src="$1" out="$2"
# The packages are only built as root (the build runs in a chroot).
[ "$(id -u)" -eq 0 ] || { echo "SKIP: needs root"; exit 77; }
for tool in objdump lintian dpkg-deb; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
version="$(head -n1 "$src/VERSION" | tr -d '[:space:]')"
deb="$out/mirravane_${version}_amd64.deb"
tarball="$out/mirravane-$version-linux-x86_64.tar.gz"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
[ -f "$deb" ] || { echo "FAIL: no $deb"; exit 1; }
[ -f "$tarball" ] || { echo "FAIL: no $tarball"; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work/deb"
tar -xzf "$tarball" -C "$work"
tree="$work/mirravane-$version-linux-x86_64"

# What each holds.
for f in usr/lib/vst3/Mirravane.vst3/Contents/x86_64-linux/Mirravane.so usr/lib/lv2/Mirravane.lv2/libMirravane.so \
  usr/lib/lv2/Mirravane.lv2/manifest.ttl usr/bin/mirravane-render usr/bin/mirravane \
  usr/share/man/man1/mirravane-render.1.gz usr/share/man/man1/mirravane.1.gz \
  usr/share/applications/mirravane.desktop usr/share/icons/hicolor/scalable/apps/mirravane.svg \
  usr/share/doc/mirravane/copyright; do
  [ -f "$work/deb/$f" ] || fail "the .deb lacks /$f"
done
for f in Mirravane.vst3/Contents/x86_64-linux/Mirravane.so Mirravane.lv2/libMirravane.so mirravane-render mirravane \
  README.md LICENSE install.sh; do
  [ -f "$tree/$f" ] || fail "the tarball lacks $f"
done
grep -q '^Exec=mirravane$' "$work/deb/usr/share/applications/mirravane.desktop" || fail "the menu entry does not start mirravane"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the .deb's version is not $version"
depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
[[ "$depends" == *"libc6 (>="* ]] || fail "Depends does not name libc6 with a version (not from dpkg-shlibdeps?)"

# The C library: every ELF file in both, by the loader's symbol versions.
mapfile -t elves < <(find "$work/deb" "$tree" -type f -exec sh -c 'head -c4 "$1" | grep -q "ELF"' sh {} \; -print)
[ "${#elves[@]}" -eq 8 ] || fail "expected 8 binaries (4 in each download), found ${#elves[@]}"
for f in "${elves[@]}"; do
  newest="$(objdump -T "$f" | grep -o 'GLIBC_2\.[0-9.]*' | sed 's/^GLIBC_//' | sort -uV | tail -n1)"
  echo "${f#"$work"/}: GLIBC_$newest"
  [ -n "$newest" ] || fail "$f: no GLIBC versions read"
  [ "$(printf '%s\n2.31\n' "$newest" | sort -V | tail -n1)" = 2.31 ] || fail "$f needs GLIBC_$newest"
  case "$f" in *.so)
    # Plug-ins meet other libraries' copies in a host's process: they bring their own C++ run-time
    # and codecs and need only what every desktop has.
    ! objdump -T "$f" | grep -q 'GLIBCXX_\|CXXABI_' || fail "$f needs the system's libstdc++"
    for lib in $(readelf -d "$f" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
      [[ "$lib" =~ ^(libc|libm|libdl|libpthread|librt|ld-linux-x86-64|libX[a-z0-9]*|libxcb[a-z0-9-]*|libGL|libfontconfig|libfreetype|libasound)\.so(\.[0-9]+)*$ ]] ||
        fail "$f needs $lib, which not every desktop has"
    done ;;
  esac
done

# The renderer and the LV2 description report the version.
reported="$("$work/deb/usr/bin/mirravane-render" --version)"
[ "$reported" = "mirravane-render $version" ] || fail "mirravane-render --version says '$reported'"
grep -rqF "doap:revision \"$version\"" "$tree/Mirravane.lv2" || fail "the LV2 description does not carry version $version"

# install.sh puts everything in one user's folders and --uninstall takes exactly that away again.
home="$work/home"
mkdir -p "$home/.local/share/applications"
touch "$home/.local/share/applications/other.desktop"
HOME="$home" "$tree/install.sh" >/dev/null || fail "install.sh failed"
for f in .vst3/Mirravane.vst3/Contents/x86_64-linux/Mirravane.so .lv2/Mirravane.lv2/libMirravane.so \
  .local/bin/mirravane-render .local/bin/mirravane .local/share/applications/mirravane.desktop; do
  [ -f "$home/$f" ] || fail "install.sh did not install ~/$f"
done
grep -qx "Exec=$home/.local/bin/mirravane" "$home/.local/share/applications/mirravane.desktop" ||
  fail "the user's menu entry does not start ~/.local/bin/mirravane"
[ "$(HOME="$home" "$home/.local/bin/mirravane-render" --version)" = "mirravane-render $version" ] || fail "the installed renderer does not run"
HOME="$home" "$tree/install.sh" --uninstall >/dev/null || fail "install.sh --uninstall failed"
left="$(cd "$home" && find . -type f ! -name other.desktop)"
[ -z "$left" ] || fail "install.sh --uninstall left: $left"
[ -f "$home/.local/share/applications/other.desktop" ] || fail "install.sh --uninstall removed another program's file"

# Every lintian override says why, in the comment lines right above it.
awk '/^#/ { reason = 1; next } /^[^[:space:]]/ { if (!reason) bad = 1 } /^$/ { reason = 0 } END { exit bad }' \
  "$work/deb/usr/share/lintian/overrides/mirravane" || fail "a lintian override has no reason above it"

# lintian: no error and no warning (overrides need a reason; they are printed for the log).
lintian --tag-display-limit 0 --display-level ">=warning" --show-overrides "$deb" >"$work/lintian.txt" 2>&1 || true
cat "$work/lintian.txt"
! grep -q '^[EW]:' "$work/lintian.txt" || fail "lintian reports errors or warnings"

[ "$failures" -eq 0 ] && echo "PASS" || exit 1
