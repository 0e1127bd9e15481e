#!/bin/sh
# Installs Mirravane for the current user only, without root: the plug-ins where hosts look for a
# user's own (~/.vst3, ~/.lv2), the renderer and the Standalone in ~/.local/bin, and a menu entry.
# ./install.sh --uninstall removes exactly these again.
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
bin="$HOME/.local/bin"
share="$HOME/.local/share"
entry="$share/applications/mirravane.desktop"
icon="$share/icons/hicolor/scalable/apps/mirravane.svg"
page="$share/man/man1/mirravane-render.1"

uninstall() {
  rm -rf "$HOME/.vst3/Mirravane.vst3" "$HOME/.lv2/Mirravane.lv2"
  rm -f "$bin/mirravane-render" "$bin/mirravane" "$entry" "$icon" "$page"
}

refresh_menu() {
  command -v update-desktop-database >/dev/null 2>&1 && update-desktop-database "$share/applications" 2>/dev/null || true
}

case "${1:-}" in
  --uninstall)
    uninstall
    refresh_menu
    echo "Mirravane is removed from $HOME."
    exit 0 ;;
  "") ;;
  *) echo "usage: $0 [--uninstall]" >&2; exit 2 ;;
esac

# A bundle is copied next to its place and moved in whole, so a host never sees half of one.
put_bundle() {
  mkdir -p "$2"
  rm -rf "$2/$1.new"
  cp -R "$here/$1" "$2/$1.new"
  rm -rf "${2:?}/$1"
  mv "$2/$1.new" "$2/$1"
}
put_bundle Mirravane.vst3 "$HOME/.vst3"
put_bundle Mirravane.lv2 "$HOME/.lv2"
mkdir -p "$bin" "$(dirname "$entry")" "$(dirname "$icon")" "$(dirname "$page")"
cp "$here/mirravane-render" "$here/mirravane" "$bin/"
cp "$here/mirravane.svg" "$icon"
cp "$here/mirravane-render.1" "$page"
# ~/.local/bin is not on every user's PATH: the menu entry names the program in full.
sed "s|^Exec=.*|Exec=$bin/mirravane|" "$here/mirravane.desktop" >"$entry"
refresh_menu

echo "Mirravane is installed for $(id -un):"
echo "  VST3: $HOME/.vst3/Mirravane.vst3    LV2: $HOME/.lv2/Mirravane.lv2"
echo "  $bin/mirravane-render, $bin/mirravane (also in the applications menu)"
case ":$PATH:" in *":$bin:"*) ;; *) echo "  ($bin is not on your PATH)";; esac
