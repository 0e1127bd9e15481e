#!/bin/sh
# Builds the downloads for the release tests (root only: the build runs in a chroot).
# Usage: packages.sh CHECKOUT PACKAGE_DIR
set -eu
[ "$(id -u)" -eq 0 ] || { echo "SKIP: needs root (chroot)"; exit 77; }
command -v debootstrap >/dev/null || { echo "SKIP: debootstrap is not installed"; exit 77; }
MIRRAVANE_PACKAGE_DIR="$2" exec bash "$1/scripts/package.sh"
