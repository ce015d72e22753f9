#!/usr/bin/env bash
# Checks that a program holds none of the named functions: a library's tests link without the
# layers above it.
#   bash tools/layers/check_links.sh BINARY FUNCTION...
set -euo pipefail
binary=$1
shift
symbols=$(nm -C "$binary")
status=0
for f in "$@"; do
  if grep -q " $f(" <<<"$symbols"; then
    echo "$binary holds $f"
    status=1
  fi
done
exit $status
