#!/usr/bin/env bash
# Builds the release binaries (VST3, LV2, Standalone, renderer) in build-release/ with Debian 11's
# compiler and libraries, so that they load on glibc 2.31 and newer. The host's cmake and ninja
# drive the build; the compiler and pkg-config run inside a cached Debian 11 root, which sees this
# checkout at the same path. Needs root (chroot, mounts). Prints the newest GLIBC version needed.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
source "$root/scripts/roots.sh"

release_dir="${MIRRAVANE_RELEASE_DIR:-$root/build-release}"
case "$release_dir" in "$root"/*) ;; *) echo "release: the build tree must be inside $root" >&2; exit 1 ;; esac
# The oldest C library the release binaries may need; the check below holds the build to it.
oldest_glibc=2.31

bootstrap >/dev/null
broot="$(make_root bullseye "${build_root_packages[@]}")"

tools="$release_dir/toolchain"
mkdir -p "$tools"
for tool in gcc:/usr/bin/gcc g++:/usr/bin/g++ pkg-config:/usr/bin/pkg-config; do
  cat >"$tools/${tool%%:*}.new" <<WRAP
#!/bin/sh
# Runs Debian 11's ${tool%%:*} inside $broot, in this directory.
exec chroot "$broot" /usr/bin/env -u LD_LIBRARY_PATH PATH=/usr/bin:/bin \\
  /bin/sh -c 'cd "\$0" && exec ${tool#*:} "\$@"' "\$PWD" "\$@"
WRAP
  chmod +x "$tools/${tool%%:*}.new"
  cmp -s "$tools/${tool%%:*}.new" "$tools/${tool%%:*}" && rm "$tools/${tool%%:*}.new" || mv "$tools/${tool%%:*}.new" "$tools/${tool%%:*}"
done

# The compiler cache must see the root's headers, not the host's: no direct mode (which reads
# included files itself, on the host), and the compiler identified by its version.
export CCACHE_NODIRECT=1
export CCACHE_COMPILERCHECK="%compiler% -dumpfullversion -dumpmachine"
# Debian's hardening flags, as a Debian package's build would use.
hardening_c="-fstack-protector-strong -D_FORTIFY_SOURCE=2 -Wformat -Werror=format-security"
hardening_ld="-Wl,-z,relro -Wl,-z,now"
# The host's cmake cannot see the root's files or ask its compiler where the libraries are, so
# the codec archives the plug-ins link statically are named here (paths as the root sees them).
lib=/usr/lib/x86_64-linux-gnu
for a in libpng16.a libjpeg.a libz.a; do
  [ -f "$broot$lib/$a" ] || { echo "release: $lib/$a is missing in $broot" >&2; exit 1; }
done
targets=(Mirravane_VST3 Mirravane_LV2 Mirravane_Standalone mirravane-render)

unshare --mount --propagation private -- /bin/bash -c '
  set -euo pipefail
  broot="$1" root="$2"; shift 2
  mount -t proc proc "$broot/proc"
  mount --rbind /dev "$broot/dev"
  mount -t tmpfs tmp "$broot/tmp"
  mkdir -p "$broot$root" && mount --bind "$root" "$broot$root"
  # ninja, outside, checks the headers the compiler reported, at the root'"'"'s paths: in this
  # namespace those paths show the root'"'"'s headers, so unchanged sources are not rebuilt.
  mount --bind "$broot/usr/include" /usr/include
  mount --bind "$broot/usr/lib/gcc" /usr/lib/gcc
  "$@"
' release "$broot" "$root" /bin/bash -c '
  set -euo pipefail
  release_dir="$1" tools="$2" cflags="$3" ldflags="$4" jobs="$5" lib="$6"; shift 6
  CC="$tools/gcc" CXX="$tools/g++" PKG_CONFIG="$tools/pkg-config" \
    cmake -S "'"$root"'" -B "$release_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMIRRAVANE_BUILD_TESTS=OFF \
      -DCMAKE_LIBRARY_ARCHITECTURE=x86_64-linux-gnu \
      -DMIRRAVANE_PNG_ARCHIVE=$lib/libpng16.a -DMIRRAVANE_JPEG_ARCHIVE=$lib/libjpeg.a -DMIRRAVANE_ZLIB_ARCHIVE=$lib/libz.a \
      -DCMAKE_C_FLAGS="$cflags" -DCMAKE_CXX_FLAGS="$cflags" \
      -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" -DCMAKE_MODULE_LINKER_FLAGS="$ldflags" \
      >/dev/null
  cmake --build "$release_dir" --parallel "$jobs" --target "$@"
' release-build "$release_dir" "$tools" "$hardening_c" "$hardening_ld" "$jobs" "$lib" "${targets[@]}"

artefacts="$release_dir/src/Mirravane_artefacts/Release"
binaries=(
  "$artefacts/VST3/Mirravane.vst3/Contents/x86_64-linux/Mirravane.so"
  "$artefacts/LV2/Mirravane.lv2/libMirravane.so"
  "$artefacts/Standalone/Mirravane"
  "$release_dir/render/mirravane-render"
)
newest="$(bash "$root/scripts/glibc-needed.sh" "${binaries[@]}")"
echo "release: binaries in $release_dir need glibc $newest at most"
if [ "$(printf '%s\n%s\n' "$newest" "$oldest_glibc" | sort -V | tail -n1)" != "$oldest_glibc" ]; then
  echo "release: newer than glibc $oldest_glibc" >&2
  exit 1
fi
