# Shared by the main and test scripts: set up the machine and build the project in build/.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${MIRRAVANE_BUILD_DIR:-$root/build}"
jobs="$(nproc 2>/dev/null || echo 2)"
# Compiler cache entries are keyed on paths relative to the checkout, so every clone shares them.
export CCACHE_BASEDIR="$root"
# Builds with debug information (the sanitizer trees) would otherwise also hash the build directory,
# so a fresh clone would compile the framework again from cold; their debug paths may then name
# the checkout that first compiled an object, which only matters to a debugger.
export CCACHE_NOHASHDIR=1

bootstrap() { bash "$root/scripts/bootstrap.sh"; }

configure() {
  cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
}

build() {
  cmake --build "$build_dir" --parallel "$jobs" "$@"
}
