#!/usr/bin/env bash
# Installs everything Mirravane needs on a Debian 12 machine (run as root, or with sudo available).
# Idempotent: a second run only checks and returns.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
deps="$here/.deps"
juce_version="8.0.6"
juce_dir="$deps/juce-$juce_version"

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

packages=(
  build-essential g++ cmake ninja-build ccache pkg-config git dpkg-dev
  xvfb xauth
  libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev
  libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libxcomposite-dev libxrender-dev
  libgl-dev libglu1-mesa-dev mesa-common-dev
  libpng-dev libjpeg-dev zlib1g-dev
  libgtest-dev libgmock-dev
  lilv-utils dragonfly-reverb-lv2
  # LV2 metadata validation (lv2_validate needs sord's sordi)
  lv2-dev sordi
  # a real DAW for the host tests, run headless, and a generator plug-in to feed it
  ardour ladspa-sdk
  # the downloads: Debian 11 and 13 roots to build and try them in, and the archive's checker;
  # jalv on a JACK dummy server renders the LV2 as a user's host would
  debootstrap lintian python3 jalv jackd2
  # peers for the speed benchmark (not needed by the tests)
  calf-plugins rev-plugins
  # scripts/fuzz.sh: clang with its sanitizer and fuzzer run-times, and llvm-symbolizer
  clang libclang-rt-dev llvm
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "bootstrap: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  as_root apt-get update -q
  as_root apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# JUCE comes from Debian 13's source package, fetched through a private apt configuration so the
# machine's own sources stay as they are. dpkg-source applies Debian's patches while unpacking.
if [ ! -f "$juce_dir/.unpacked" ]; then
  apt_root="$deps/apt"
  mkdir -p "$apt_root/lists/partial" "$apt_root/cache/archives/partial" "$apt_root/src" "$apt_root/etc/preferences.d"
  cat > "$apt_root/sources.list" <<SRC
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian trixie main
SRC
  apt_opts=(
    -o "Dir::Etc::SourceList=$apt_root/sources.list"
    -o "Dir::Etc::SourceParts=-"
    -o "Dir::Etc::Preferences=$apt_root/etc/preferences"
    -o "Dir::Etc::PreferencesParts=$apt_root/etc/preferences.d"
    -o "Dir::State::Lists=$apt_root/lists"
    -o "Dir::Cache=$apt_root/cache"
    -o "Dir::State::Status=/var/lib/dpkg/status"
    -o "APT::Sandbox::User=root"
  )
  apt-get "${apt_opts[@]}" update -q
  ( cd "$apt_root/src" && apt-get "${apt_opts[@]}" source --download-only juce )
  dsc="$(ls "$apt_root/src"/juce_"$juce_version"*.dsc | head -n1)"
  rm -rf "$juce_dir.tmp"
  dpkg-source --no-check -x "$dsc" "$juce_dir.tmp"
  rm -rf "$juce_dir"
  mv "$juce_dir.tmp" "$juce_dir"
  rm -f "$deps"/juce_*.orig.tar.*
  touch "$juce_dir/.unpacked"
fi

# Local fixes to the framework, each applied once (the scripts check their own markers).
perl "$here/scripts/fix-juce-lv2-input.pl" "$juce_dir/modules/juce_audio_plugin_client/juce_audio_plugin_client_LV2.cpp"
perl "$here/scripts/fix-juce-lv2-blocksize.pl" "$juce_dir/modules/juce_audio_plugin_client/juce_audio_plugin_client_LV2.cpp"
perl "$here/scripts/fix-juce-lv2-answer.pl" "$juce_dir/modules/juce_audio_plugin_client/juce_audio_plugin_client_LV2.cpp"

echo "bootstrap: ready (JUCE $juce_version in $juce_dir)"
