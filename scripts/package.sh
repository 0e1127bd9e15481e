#!/usr/bin/env bash
# Makes the two downloads in out/: mirravane_<version>_amd64.deb and
# mirravane-<version>-linux-x86_64.tar.gz, from the release binaries (scripts/release.sh builds
# them in a Debian 11 root, so both load on glibc 2.31 and newer). Needs root.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
source "$root/scripts/roots.sh"

version="$(head -n1 "$root/VERSION" | tr -d '[:space:]')"
release_dir="${MIRRAVANE_RELEASE_DIR:-$root/build-release}"
out="${MIRRAVANE_PACKAGE_DIR:-$root/out}"
bash "$root/scripts/release.sh"
broot="$(make_root bullseye "${build_root_packages[@]}")"

artefacts="$release_dir/src/Mirravane_artefacts/Release"
stage="$release_dir/package"
rm -rf "$stage"
mkdir -p "$stage" "$out"
# Dates inside the packages are the last commit's, so the same tree packs to the same bytes.
export SOURCE_DATE_EPOCH="$(git -C "$root" log -1 --format=%ct 2>/dev/null || date +%s)"
pkgdate="$(date -u -R -d "@$SOURCE_DATE_EPOCH")"

strip_elf() { strip --remove-section=.comment --remove-section=.note "$@"; }
strip_so() { strip --strip-unneeded --remove-section=.comment --remove-section=.note "$@"; }

# The renderer's manual page: its options are the renderer's own --help text.
render_manual() {
  local help
  help="$("$release_dir/render/mirravane-render" --help)"
  cat <<MAN
.TH MIRRAVANE\\-RENDER 1 "" "Mirravane $version" "User Commands"
.SH NAME
mirravane\\-render \\- render audio files through the Mirravane reverb offline
.SH SYNOPSIS
.B mirravane\\-render
[\\fIoptions\\fR] [\\fIINPUT.wav\\fR] \\fIOUTPUT.wav\\fR
.SH DESCRIPTION
.B mirravane\\-render
runs the processor of the Mirravane plug-ins over a WAV file, or over a built-in demo phrase when no
input is given, faster than real time, and writes the result as a WAV file. It can also print the
impulse response of a setting and measure room-acoustic figures of an impulse response.
.SH OPTIONS
.nf
$(printf '%s\n' "$help" | sed -e 's/\\/\\e/g' -e "s/^\\([.']\\)/\\\\\\&\\1/" -e 's/-/\\-/g')
.fi
.SH EXIT STATUS
0 on success, 2 for a usage error, 1 when a file cannot be read or written.
.SH SEE ALSO
.BR mirravane (1)
MAN
}

install_tree() { # DEST: the files both downloads share, laid out as on a Debian system
  local d="$1"
  install -d "$d/usr/lib/vst3" "$d/usr/lib/lv2" "$d/usr/bin" "$d/usr/share/man/man1" \
    "$d/usr/share/applications" "$d/usr/share/icons/hicolor/scalable/apps" "$d/usr/share/doc/mirravane"
  cp -R "$artefacts/VST3/Mirravane.vst3" "$d/usr/lib/vst3/"
  cp -R "$artefacts/LV2/Mirravane.lv2" "$d/usr/lib/lv2/"
  install -m 0755 "$release_dir/render/mirravane-render" "$d/usr/bin/mirravane-render"
  install -m 0755 "$artefacts/Standalone/Mirravane" "$d/usr/bin/mirravane"
  find "$d/usr/lib" -name '*.so' -exec chmod 0644 {} + -exec strip --strip-unneeded --remove-section=.comment --remove-section=.note {} +
  strip_elf "$d/usr/bin/mirravane-render" "$d/usr/bin/mirravane"
  render_manual >"$d/usr/share/man/man1/mirravane-render.1"
  sed "s/@VERSION@/$version/" "$root/packaging/mirravane.1" >"$d/usr/share/man/man1/mirravane.1"
  install -m 0644 "$root/packaging/mirravane.desktop" "$d/usr/share/applications/mirravane.desktop"
  install -m 0644 "$root/packaging/mirravane.svg" "$d/usr/share/icons/hicolor/scalable/apps/mirravane.svg"
  find "$d" -type d -exec chmod 0755 {} +
  find "$d" -type f ! -perm -u+x -exec chmod 0644 {} +
}

# --- Debian package
deb_root="$stage/deb"
install_tree "$deb_root"
gzip -9n "$deb_root"/usr/share/man/man1/*.1
doc="$deb_root/usr/share/doc/mirravane"
install -m 0644 "$root/packaging/copyright" "$doc/copyright"
printf 'mirravane (%s) unstable; urgency=medium\n\n  * Release %s.\n\n -- Mirravane Audio <support@mirravane.audio>  %s\n' \
  "$version" "$version" "$pkgdate" | gzip -9n >"$doc/changelog.gz"
install -d "$deb_root/usr/share/lintian/overrides"
install -m 0644 "$root/packaging/lintian-overrides" "$deb_root/usr/share/lintian/overrides/mirravane"

# Depends: dpkg-shlibdeps, run in the Debian 11 root, so each library is asked for at the version
# the oldest system we build for has.
shlibs="$stage/shlibs"
mkdir -p "$shlibs/debian"
printf 'Source: mirravane\n\nPackage: mirravane\nArchitecture: amd64\n' >"$shlibs/debian/control"
mapfile -t elves < <(cd "$deb_root" && find . -type f \( -name '*.so' -o -perm -u+x \) -printf '%P\n' | sort)
depends="$(in_root "$broot" /bin/sh -c 'cd "$1" && shift && dpkg-shlibdeps -O "$@"' sh "$shlibs" \
  $(printf -- "-e$deb_root/%s " "${elves[@]}") 2>"$stage/shlibdeps.log" | sed -n 's/^shlibs:Depends=//p')"
[ -n "$depends" ] || { cat "$stage/shlibdeps.log" >&2; echo "package: dpkg-shlibdeps gave nothing" >&2; exit 1; }

install -d -m 0755 "$deb_root/DEBIAN"
cat >"$deb_root/DEBIAN/control" <<CONTROL
Package: mirravane
Version: $version
Architecture: amd64
Maintainer: Mirravane Audio <support@mirravane.audio>
Installed-Size: $(du -sk --exclude=DEBIAN "$deb_root" | cut -f1)
Depends: $depends
Section: sound
Priority: optional
Homepage: https://mirravane.audio
Description: stereo algorithmic reverb (VST3, LV2, stand-alone and offline)
 Mirravane is an eight-line feedback delay network reverb with seven
 algorithms and three era colours, tempo-synced predelay and decay,
 sidechain ducking, freeze, modulation, A/B comparison and presets.
 .
 This package holds the VST3 and LV2 plug-ins, a stand-alone application
 for ALSA and JACK, and mirravane-render, which renders WAV files through
 the same processor from the command line.
CONTROL
(cd "$deb_root" && find usr -type f -printf '%P\n' | sort | sed 's|^|usr/|' | xargs md5sum) >"$deb_root/DEBIAN/md5sums"
chmod 0644 "$deb_root/DEBIAN/control" "$deb_root/DEBIAN/md5sums"
deb="$out/mirravane_${version}_amd64.deb"
dpkg-deb --root-owner-group -Zxz --build "$deb_root" "$deb" >/dev/null

# --- Tarball for a single user
name="mirravane-$version-linux-x86_64"
tree="$stage/tree"
install_tree "$tree"
t="$stage/$name"
mkdir -p "$t"
mv "$tree/usr/lib/vst3/Mirravane.vst3" "$tree/usr/lib/lv2/Mirravane.lv2" "$t/"
mv "$tree/usr/bin/mirravane-render" "$tree/usr/bin/mirravane" "$tree/usr/share/man/man1/mirravane-render.1" \
  "$tree/usr/share/applications/mirravane.desktop" "$tree/usr/share/icons/hicolor/scalable/apps/mirravane.svg" "$t/"
install -m 0644 "$root/README.md" "$root/LICENSE" "$t/"
install -m 0755 "$root/packaging/install.sh" "$t/install.sh"
tarball="$out/$name.tar.gz"
tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$SOURCE_DATE_EPOCH" -C "$stage" -cf - "$name" | gzip -9n >"$tarball"

echo "package: $deb"
echo "package: $tarball"
