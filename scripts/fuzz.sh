#!/usr/bin/env bash
# Builds the demo fuzz target with clang's libFuzzer and runs it for a fixed count, seeded with a
# short demo recorded by the game of the given build folder; then the series and standings
# readers, seeded with the generated series. Usage: scripts/fuzz.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-test}
out="$build/fuzz"
mkdir -p "$out/demo_corpus"
sources=(src/demo/demo.cpp src/demo/demo_file.cpp src/demo/state_history.cpp src/demo/state_record.cpp
         src/resources/stream.cpp src/resources/data.cpp src/base/memory.cpp src/base/console.cpp
         src/app/options.cpp src/base/digest.cpp src/app/session.cpp src/base/log.cpp
         src/base/clock.cpp)
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -Isrc -DdDOUBLE \
  fuzz/demo_fuzz.cpp "${sources[@]}" -lz -lpng -lnettle -o "$out/demo_fuzz"
# The seed: two robots through the gate drop, recorded as a menu race records.
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
XDG_DATA_HOME="$home" "$build/game/kelvane" --headless --track ridgeback --robots 2 --laps 1 \
  --record-demo --quit-after-ticks 2100 > /dev/null
cp "$home/Kelvane/demos/default.kvdemo" "$out/demo_corpus/seed.kvdemo"
"$out/demo_fuzz" -runs=20000 -seed=1 -max_len=65536 "$out/demo_corpus" 2>&1 | tail -n 20

# The text walk and the glyph cutter, seeded with a coloured line and a tiny font image.
base=(src/resources/stream.cpp src/resources/data.cpp src/base/memory.cpp src/base/console.cpp
      src/app/options.cpp src/base/digest.cpp src/app/session.cpp src/base/log.cpp src/base/clock.cpp)
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -Isrc -DdDOUBLE \
  fuzz/text_fuzz.cpp src/ui/text_layout.cpp src/ui/font.cpp src/resources/image.cpp \
  src/resources/texture.cpp "${base[@]}" -lz -lpng -lnettle -o "$out/text_fuzz"
mkdir -p "$out/text_corpus"
printf '\000\020Lap 2 \033[1;31mred\033[0m\tgap\n' > "$out/text_corpus/line"
printf '\001\003\001\377\000\377\377\000\000\000\000\377\000\377\377ab' > "$out/text_corpus/font"
"$out/text_fuzz" -runs=200000 -seed=1 -max_len=4096 "$out/text_corpus" 2>&1 | tail -n 5
# The series readers write and read files on every run: fewer runs.
mkdir -p "$out/series_corpus" "$out/standings_corpus"
cp "$build"/game/*.series "$out/series_corpus/"
printf '\005\0031 2 3 4 5 6 \n6 5 4 3 2 1 \n' > "$out/standings_corpus/seed"
for target in series standings; do
  clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -Isrc -DdDOUBLE \
    "fuzz/${target}_fuzz.cpp" src/race/series_file.cpp src/race/series_table.cpp src/race/replace_file.cpp \
    src/resources/stream.cpp src/resources/data.cpp src/base/memory.cpp src/base/console.cpp \
    src/app/options.cpp src/base/digest.cpp src/app/session.cpp src/base/log.cpp src/base/clock.cpp \
    -lz -lpng -lnettle -o "$out/${target}_fuzz"
  "$out/${target}_fuzz" -runs=5000 -seed=1 -max_len=8192 "$out/${target}_corpus" 2>&1 | tail -n 3
done

# Input scripts, seeded with a short menu tour.
mkdir -p "$out/input_script_corpus"
printf '# tour\n0 key enter\n8 key page down\n16 text Hello\n24 move 10 20\n32 click\n' > "$out/input_script_corpus/seed"
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -Isrc -DdDOUBLE \
  fuzz/input_script_fuzz.cpp src/platform/input_script.cpp src/platform/input.cpp src/base/memory.cpp \
  src/base/log.cpp src/base/clock.cpp src/base/console.cpp -o "$out/input_script_fuzz"
"$out/input_script_fuzz" -runs=200000 -seed=1 -max_len=4096 "$out/input_script_corpus" 2>&1 | tail -n 3
