#!/usr/bin/env bash
# Checks that the source folders stand in one order, each using only those before it: a file
# may include headers of its own folder and of earlier folders, never of a later one. SDL
# appears only in platform/, GL only in render/, ui/ and editor/, and nothing outside app/
# includes app/. Tests, benchmarks, fuzz targets and the data generator follow the same order
# for the folder they exercise. Prints every offence and exits 1 when there is one.
#   scripts/check_layers.sh [ROOT]     (ROOT defaults to the project's top folder)
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"

layers=(base platform resources track bike race robots demo net render sound ui editor app)
declare -A rank
for i in "${!layers[@]}"; do rank[${layers[$i]}]=$i; done

status=0
fail() {
  echo "$1"
  status=1
}

# Folder of a source file: src/<layer>/..., tests/<layer>/...; the server is net's peer.
layer_of() {
  case "$1" in
    src/*|tests/*) echo "$1" | cut -d/ -f2 ;;
    server/*) echo net ;;
    tools/*) echo net ;;
    *) echo "" ;;
  esac
}

while IFS= read -r file; do
  own=$(layer_of "$file")
  [ -n "$own" ] || continue
  # tests/support serves the tests of every layer: it ranks as the lowest that uses it, and
  # may not reach into app/ either.
  if [ "$own" = support ]; then own=net; fi
  [ -n "${rank[$own]+x}" ] || continue
  while IFS=: read -r line inc; do
    target=${inc%%/*}
    [ -n "${rank[$target]+x}" ] || continue
    if [ "$target" = app ] && [ "$own" != app ]; then
      fail "$file:$line: includes $inc: only app/ may include app/"
    elif [ "${rank[$target]}" -gt "${rank[$own]}" ]; then
      fail "$file:$line: includes $inc: $target comes after $own"
    fi
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[a-z_]+/' "$file" |
           sed -E 's/^([0-9]+):[^"]*"([^"]+)".*/\1:\2/')

  # Tests that need a window (the gl label) drive SDL and GL themselves.
  case "$file" in tests/*_gl_test.cpp|tests/*/gl_context_util.h) continue ;; esac
  case "$own" in
    platform) ;;
    *) if grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](SDL2/)?SDL' "$file" >/dev/null; then
         fail "$file: SDL outside platform/"
       fi ;;
  esac
  case "$own" in
    render|ui|editor) ;;
    *) if grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<GL/|\bgl[A-Z][A-Za-z]+\(' "$file" >/dev/null; then
         fail "$file: GL outside the front end"
       fi ;;
  esac
done < <(find src tests server tools -name '*.h' -o -name '*.cpp' 2>/dev/null | sort)

if [ "$status" -eq 0 ]; then
  echo "layers: ok"
fi
exit "$status"
