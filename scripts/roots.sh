# Sourced: cached Debian roots for building the release binaries and for trying the packages on
# other Debian releases. Roots live outside the checkout (they outlast build trees and clones).
set -euo pipefail
roots_dir="${MIRRAVANE_ROOTS:-/var/tmp/mirravane-roots}"
roots_here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# The archive this machine's apt uses; it also serves bullseye and trixie.
roots_mirror() {
  local m=""
  [ -f /etc/apt/sources.list.d/debian.sources ] &&
    m="$(sed -n 's/^URIs: *//p' /etc/apt/sources.list.d/debian.sources | head -n1)"
  echo "${m:-http://deb.debian.org/debian}"
}

# in_root ROOT CMD...: runs CMD inside ROOT in a mount namespace of its own, with /proc, /dev,
# a fresh /dev/shm and /tmp, and the checkout at its own path; the mounts vanish with the command.
in_root() {
  local r="$1"; shift
  unshare --mount --propagation private -- /bin/bash -c '
    set -e; r="$1"; src="$2"; shift 2
    mount -t proc proc "$r/proc"
    mount --rbind /dev "$r/dev"
    mkdir -p "$r/dev/shm" && mount -t tmpfs shm "$r/dev/shm"
    mount -t tmpfs tmp "$r/tmp"
    mkdir -p "$r$src" && mount --bind "$src" "$r$src"
    exec chroot "$r" /usr/bin/env -u LD_LIBRARY_PATH HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin "$@"
  ' in_root "$r" "$roots_here" "$@"
}

# make_root NAME PACKAGE...: prints the root's path; creates it on first use and installs any
# package it lacks, under a lock so that concurrent tests share one root. NAME is a Debian suite,
# or SUITE-SOMETHING for a second root of that suite.
make_root() {
  local name="$1"; shift
  local suite="${name%%-*}" r="$roots_dir/$name"
  mkdir -p "$roots_dir"
  (
    flock 9
    if [ ! -f "$r/.mirravane-root" ]; then
      rm -rf "$r"
      local components=main
      echo "roots: debootstrap $suite into $r" >&2
      unshare --mount --propagation private -- \
        debootstrap --variant=minbase "$suite" "$r" "$(roots_mirror)" >"$roots_dir/$name.log" 2>&1 ||
        { tail -n 20 "$roots_dir/$name.log" >&2; exit 1; }
      # The host's apt settings (proxy, archive snapshot validity) apply inside too.
      cp /etc/apt/apt.conf.d/* "$r/etc/apt/apt.conf.d/" 2>/dev/null || true
      rm -f "$r/etc/apt/apt.conf.d/docker-clean"
      if [ "$suite" = bullseye ]; then
        echo "deb $(roots_mirror) bullseye-updates $components" >>"$r/etc/apt/sources.list"
      fi
      printf '#!/bin/sh\nexit 101\n' >"$r/usr/sbin/policy-rc.d" && chmod +x "$r/usr/sbin/policy-rc.d"
      in_root "$r" apt-get update -q >/dev/null
      touch "$r/.mirravane-root"
    fi
    local missing=() p
    for p in "$@"; do
      chroot "$r" dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    if [ "${#missing[@]}" -gt 0 ]; then
      echo "roots: installing into $name: ${missing[*]}" >&2
      in_root "$r" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}" \
        >>"$roots_dir/$name.log" 2>&1 || { tail -n 30 "$roots_dir/$name.log" >&2; exit 1; }
      in_root "$r" apt-get clean
    fi
  ) 9>"$roots_dir/$name.lock"
  echo "$r"
}

# What the release build needs in its root.
build_root_packages=(
  g++ pkg-config ccache dpkg-dev file
  libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev
  libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libxcomposite-dev libxrender-dev
  libgl-dev libglu1-mesa-dev mesa-common-dev
  libpng-dev libjpeg-dev zlib1g-dev
)

# drop_root NAME: forgets a root, so the next make_root builds it afresh.
drop_root() {
  local r="$roots_dir/$1"
  ( flock 9; rm -rf "$r" ) 9>"$roots_dir/$1.lock"
}
