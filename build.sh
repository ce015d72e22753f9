#!/usr/bin/env bash
# Installs what Kaleidon needs (Debian packages), builds it and runs the test suite.
#   bash build.sh test      install missing packages, configure, build, run every test
#   bash build.sh build     install missing packages, configure and build only
#   bash build.sh render    install, build, and render mandel.gif in batch mode
#   bash build.sh format    check every .cpp/.h under src/ tests/ tools/ bench/ against .clang-format
#   bash build.sh fuzz      install clang, build the fuzz targets (build/fuzz), run each one for
#                           FUZZ_SECONDS (default 60) on its corpus in tests/data/fuzz/<target>/
#   bash build.sh package   build for /usr in build/package and make the Debian package there
#   bash build.sh threads   build the tests of work on several threads with ThreadSanitizer
#                           (build/tsan) and run them; any report of a data race fails them
# PRESET=asan selects the AddressSanitizer + UndefinedBehaviorSanitizer build, PRESET=debug-asan
# the same with assertions on (default: release).
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(cmake g++ pkg-config libsdl2-dev libsdl2-ttf-dev fonts-dejavu-core
          libgtest-dev libbenchmark-dev libgif-dev libmpfr-dev parallel xvfb)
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

# ---- fuzz: the libFuzzer targets of tests/fuzz, built with clang and run for a bounded time ----
FUZZ_PACKAGES=(clang)
FUZZ_TARGETS=(gif_reader lzw info_loader formula command_file video_config gifflat generator_entries map_file key_script)
FUZZ_SECONDS=${FUZZ_SECONDS:-60}

# Runs one target on a work copy of its corpus (new inputs stay in build/fuzz/run/, not in the
# source tree); a failing input is left in build/fuzz/run/<target>/ and named in the log.
fuzz_one() {
  local target=$1 run="$PWD/build/fuzz/run/$1"
  rm -rf "$run/artifacts"
  mkdir -p "$run/corpus" "$run/artifacts"
  if "$PWD/build/fuzz/tests/fuzz/fuzz_$target" -max_total_time="$FUZZ_SECONDS" -timeout=10 \
       -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$run/artifacts/" \
       "$run/corpus" "$PWD/tests/data/fuzz/$target" >"$run/log" 2>&1; then
    echo "fuzz $target: no failure ($(ls "$run/corpus" | wc -l) inputs in its work corpus)"
    return 0
  fi
  echo "fuzz $target FAILED: keep the input in tests/data/fuzz/$target/crashes/" >&2
  grep -E 'ERROR|SUMMARY|runtime error|Test unit written' "$run/log" | head -20 >&2
  return 1
}

fuzz() {
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz -j "$(nproc)" --target "${FUZZ_TARGETS[@]/#/fuzz_}"
  export -f fuzz_one
  export FUZZ_SECONDS
  printf '%s\n' "${FUZZ_TARGETS[@]}" | xargs -P "$(nproc)" -I{} bash -c 'fuzz_one {}'
}
# ---- end of fuzz ----
# ---- threads: the tests that run work on several threads, under ThreadSanitizer ----
TSAN_TARGETS=(video_tests engine_tests generators_tests)
TSAN_TESTS='Thread|Concurrency'
threads() {
  cmake --preset tsan >/dev/null
  cmake --build --preset tsan -j "$(nproc)" --target "${TSAN_TARGETS[@]}"
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    ctest --preset tsan -j "$(nproc)" -R "$TSAN_TESTS"
}
# ---- end of threads ----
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
  fuzz) install_missing "${PACKAGES[@]}" "${FUZZ_PACKAGES[@]}"; fuzz ;;
  package) install_missing "${PACKAGES[@]}"; package ;;
  threads) install_missing "${PACKAGES[@]}"; threads ;;
  *) echo "usage: bash build.sh [build|test|render|format|fuzz|package|threads]" >&2; exit 1 ;;
esac
