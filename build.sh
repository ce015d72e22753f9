#!/usr/bin/env bash
# Installs what Kaleidon needs (Debian packages), builds it and runs the test suite.
#   bash build.sh test      install missing packages, configure, build, run every test
#   bash build.sh build     install missing packages, configure and build only
#   bash build.sh render    install, build, and render mandel.gif in batch mode
# PRESET=asan selects the AddressSanitizer + UndefinedBehaviorSanitizer build (default: release).
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(cmake g++ pkg-config libsdl2-dev libsdl2-ttf-dev fonts-dejavu-core
          libgtest-dev libbenchmark-dev libgif-dev libmpfr-dev)
PRESET=${PRESET:-release}

install_missing() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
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

case "${1:-test}" in
  build) install_missing; build ;;
  test)
    install_missing; build
    ctest --preset "$PRESET" -j "$(nproc)"
    ;;
  render)
    install_missing; build
    "build/$PRESET/src/kaleidon" type=mandel corners=-2/1/-1.2/1.2 video=F3 batch=yes savename=mandel
    echo "Wrote mandel.gif"
    ;;
  *) echo "usage: bash build.sh [build|test|render]" >&2; exit 1 ;;
esac
