#!/usr/bin/env bash
# Installs what Kaleidon needs (Debian packages), builds it and runs the test suite.
#   bash build.sh test      install missing packages, configure, build, run every test
#   bash build.sh build     install missing packages, configure and build only
#   bash build.sh render    install, build, and render mandel.gif in batch mode
#   bash build.sh format    check every .cpp/.h under src/ tests/ tools/ bench/ against .clang-format
#   bash build.sh package   build for /usr in build/package and make the Debian package there
# PRESET=asan selects the AddressSanitizer + UndefinedBehaviorSanitizer build, PRESET=debug-asan
# the same with assertions on (default: release).
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(cmake g++ pkg-config libsdl2-dev libsdl2-ttf-dev fonts-dejavu-core
          libgtest-dev libbenchmark-dev libgif-dev libmpfr-dev)
FORMAT_PACKAGES=(clang-format)
PRESET=${PRESET:-release}

# Installs those of the named packages that are not installed yet.
install_missing() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]} (needs root)"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${missing[@]}"
}

build() {
  cmake --preset "$PRESET" >/dev/null
  cmake --build --preset "$PRESET" -j "$(nproc)"
}

# Lists the sources whose formatting differs from .clang-format; fails when there are any.
check_format() {
  local differ=()
  while IFS= read -r -d '' f; do
    clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || differ+=("$f")
  done < <(find src tests tools bench -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)
  [ ${#differ[@]} -eq 0 ] && return 0
  echo "Not formatted as .clang-format says (clang-format -i to fix):" >&2
  printf '  %s\n' "${differ[@]}" >&2
  return 1
}

# --- package: the Debian package ----------------------------------------------------------
# A release build of the programs alone, configured for /usr, packed by cpack into
# build/package/kaleidon_<version>_<arch>.deb.
PACKAGE_DIR=build/package
package() {
  cmake -S . -B "$PACKAGE_DIR" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
        -DKALEIDON_TESTS=OFF -DKALEIDON_BENCH=OFF >/dev/null
  cmake --build "$PACKAGE_DIR" -j "$(nproc)"
  (cd "$PACKAGE_DIR" && cpack -G DEB)
}
# --- end of package ------------------------------------------------------------------------

case "${1:-test}" in
  build) install_missing "${PACKAGES[@]}"; build ;;
  test)
    install_missing "${PACKAGES[@]}"; build
    ctest --preset "$PRESET" -j "$(nproc)"
    ;;
  render)
    install_missing "${PACKAGES[@]}"; build
    "build/$PRESET/src/kaleidon" type=mandel corners=-2/1/-1.2/1.2 video=F3 batch=yes savename=mandel
    echo "Wrote mandel.gif"
    ;;
  format) install_missing "${FORMAT_PACKAGES[@]}"; check_format ;;
  package) install_missing "${PACKAGES[@]}"; package ;;
  *) echo "usage: bash build.sh [build|test|render|format|package]" >&2; exit 1 ;;
esac
