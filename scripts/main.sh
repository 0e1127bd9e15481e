#!/usr/bin/env bash
# Builds Mirravane, installs the VST3 and LV2 plug-ins for this user and renders the demo phrase.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

bootstrap
configure
build --target Mirravane_VST3 Mirravane_LV2 Mirravane_Standalone mirravane-render

artefacts="$build_dir/src/Mirravane_artefacts/Release"
install_bundle() {
  local from="$1" into="$2"
  mkdir -p "$into"
  rm -rf "$into/$(basename "$from").new"
  cp -R "$from" "$into/$(basename "$from").new"
  rm -rf "${into:?}/$(basename "$from")"
  mv "$into/$(basename "$from").new" "$into/$(basename "$from")"
}
install_bundle "$artefacts/VST3/Mirravane.vst3" "$HOME/.vst3"
install_bundle "$artefacts/LV2/Mirravane.lv2" "$HOME/.lv2"

mkdir -p "$root/out"
"$build_dir/render/mirravane-render" "$root/out/mirravane-demo.wav"

cat <<DONE

Mirravane is built and installed:
  VST3 plug-in:  $HOME/.vst3/Mirravane.vst3
  LV2 plug-in:   $HOME/.lv2/Mirravane.lv2
  Standalone:    $artefacts/Standalone/Mirravane
  Renderer:      $build_dir/render/mirravane-render  (--help for options)
  Demo render:   $root/out/mirravane-demo.wav
DONE
