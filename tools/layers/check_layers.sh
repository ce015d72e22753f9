#!/usr/bin/env bash
# Checks that every include in src/ points down the layers: a folder may include its own
# headers and those of the folders listed before it. Prints each include that points up.
#   bash tools/layers/check_layers.sh [SRC_DIR]
set -euo pipefail
SRC=${1:-"$(dirname "$0")/../../src"}
# Bottom to top, as DESIGN.md lists them; files/lzw is the GIF codec's own library below files/
ORDER=(core platform video memory types formula bignum generators engine files/lzw files params interactive ui extras app)

rank() {
  local i
  for i in "${!ORDER[@]}"; do
    [ "${ORDER[$i]}" = "$1" ] && { echo "$i"; return; }
  done
  echo -1
}

# The folder (layer) of a path relative to src/.
layer_of() {
  case "$1" in
    files/lzw/*) echo files/lzw ;;
    */*) echo "${1%%/*}" ;;
    *) echo main ;;
  esac
}

status=0
cd "$SRC"
while IFS= read -r file; do
  from=$(layer_of "$file")
  [ "$from" = main ] && continue
  from_rank=$(rank "$from")
  if [ "$from_rank" -lt 0 ]; then
    echo "$file: folder '$from' is not in the layer list"
    status=1
    continue
  fi
  while IFS= read -r target; do
    to=$(layer_of "$target")
    to_rank=$(rank "$to")
    [ "$to_rank" -lt 0 ] && continue
    if [ "$to_rank" -gt "$from_rank" ]; then
      echo "$file includes \"$target\": $from may not use $to"
      status=1
    fi
  done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
done < <(find . -name '*.h' -o -name '*.cpp' | sed 's|^\./||' | sort)
exit $status
