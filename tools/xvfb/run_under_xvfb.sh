#!/usr/bin/env bash
# Runs a test program on a virtual X display (xvfb-run, from the xvfb package) with SDL's real
# X11 driver. Without xvfb-run the test is skipped: exit status 77, which ctest reports as such.
set -u
if ! command -v xvfb-run >/dev/null 2>&1; then
  echo "xvfb-run not found: the real-window test is skipped (install the xvfb package)"
  exit 77
fi
# The X client libraries keep some allocations until the process ends; under the sanitizer
# builds they are not this program's leaks.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
exec env -u SDL_VIDEODRIVER -u WAYLAND_DISPLAY xvfb-run -a -s "-screen 0 1024x768x24" "$@"
