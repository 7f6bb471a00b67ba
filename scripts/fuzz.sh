#!/usr/bin/env bash
# The fuzz targets of fuzz/: built with clang and libFuzzer over the game's own layer libraries
# (folder build-fuzz, -DKV_FUZZ=ON), started from the seeds the build writes out of the default
# data set.
#   scripts/fuzz.sh                   every target for the fixed count of runs its header names,
#                                     two at a time (the test command's fuzzing step)
#   scripts/fuzz.sh TARGET SECONDS    one target (demo, track_load, ...) for longer; what it finds
#                                     is kept in build-fuzz/fuzz/corpus/TARGET for the next run
# A crash, leak, timeout or sanitizer report fails the script, which prints the reproducer's path
# and the command that replays it.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=$root/build-fuzz
out=$build/fuzz
started=$SECONDS

if [ $# -ne 0 ] && [ $# -ne 2 ]; then
  echo "usage: scripts/fuzz.sh [TARGET SECONDS]" >&2
  exit 2
fi
targets=()
for f in fuzz/*_fuzz.cpp; do
  name=$(basename "$f" _fuzz.cpp)
  targets+=("$name")
done
if [ $# -eq 2 ]; then
  if [ ! -f "fuzz/$1_fuzz.cpp" ]; then
    echo "fuzz: no target '$1'; the targets are: ${targets[*]}" >&2
    exit 2
  fi
  case "$2" in ''|*[!0-9]*) echo "fuzz: SECONDS must be a whole number" >&2; exit 2 ;; esac
fi

# -O1 with line tables only: a third of the compile time of -O2 -g, and stack traces still name
# every file and line.
mkdir -p "$build"
# One build at a time: two runs by hand share the folder.
exec 9> "$build/build.lock"
flock 9
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" \
  -DKV_FUZZ=ON -DKV_TESTS=OFF -DKV_BENCH=OFF > "$build/configure.log" 2>&1 ||
  { cat "$build/configure.log"; exit 1; }
if [ $# -eq 2 ]; then
  cmake --build "$build" --target "$1_fuzz" kv_fuzz_corpus
else
  cmake --build "$build"
fi
flock -u 9
built=$SECONDS

# Every target needs its seeds: a target without a seed rule is refused rather than fuzzed blind.
for t in "${targets[@]}"; do
  if [ -z "$(ls -A "$out/seeds/$t" 2>/dev/null)" ]; then
    echo "fuzz: target '$t' has no seeds: add its rule to fuzz/seeds.cpp" >&2
    exit 1
  fi
done

# Files the targets write go to memory when it can: some readers sync what they write.
scratch_base=/dev/shm
[ -d "$scratch_base" ] && [ -w "$scratch_base" ] || scratch_base=$out
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:allocator_may_return_null=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# run TARGET CORPUS_DIR LOG [libFuzzer options...]: 0 when it ended cleanly.
run() {
  local t=$1 corpus=$2 log=$3
  shift 3
  local scratch
  scratch=$(mktemp -d "$scratch_base/kv-fuzz-$t.XXXXXX")
  local dirs=("$corpus" "$out/seeds/$t")
  [ -d "$root/fuzz/regressions/$t" ] && dirs+=("$root/fuzz/regressions/$t")
  mkdir -p "$corpus" "$out/crashes"
  local status=0
  (cd "$scratch" && TMPDIR="$scratch" "$out/${t}_fuzz" -timeout=30 -rss_limit_mb=2048 \
     -artifact_prefix="$out/crashes/$t-" "$@" "${dirs[@]}") > "$log" 2>&1 || status=$?
  rm -rf "$scratch"
  return $status
}

report_failure() {
  local t=$1 log=$2
  echo "fuzz: $t FAILED"
  grep -E "ERROR:|runtime error|SUMMARY|Test unit written" "$log" | head -n 20 || true
  local unit
  unit=$(sed -n 's/.*Test unit written to \([^ ]*\).*/\1/p' "$log" | tail -n 1)
  if [ -n "$unit" ]; then
    echo "fuzz: reproducer: $unit"
    echo "fuzz: replay it with: $out/${t}_fuzz $unit"
  fi
  echo "fuzz: the whole log: $log"
}

if [ $# -eq 2 ]; then
  t=$1
  log=$out/logs/$t.long.log
  mkdir -p "$out/logs"
  echo "fuzz: $t for $2 s (corpus $out/corpus/$t)"
  if run "$t" "$out/corpus/$t" "$log" -max_total_time="$2" -print_final_stats=1; then
    grep -E "^#[0-9]+ *DONE|stat::number_of_executed_units|stat::new_units_added" "$log" || true
    echo "fuzz: $t clean"
  else
    report_failure "$t" "$log"
    exit 1
  fi
  exit 0
fi

# The fixed counts, each target from its seeds alone (a fresh corpus) with a fixed random seed.
rm -rf "$out/runs" "$out/logs"
mkdir -p "$out/runs" "$out/logs"
failed=()
for t in "${targets[@]}"; do
  runs=$(sed -n 's|^// Test command runs: \([0-9][0-9]*\)$|\1|p' "fuzz/${t}_fuzz.cpp")
  if [ -z "$runs" ]; then
    echo "fuzz: fuzz/${t}_fuzz.cpp names no \"Test command runs: N\" in its header" >&2
    exit 1
  fi
  while [ "$(jobs -rp | wc -l)" -ge 2 ]; do wait -n || true; done
  (
    begin=$SECONDS
    if run "$t" "$out/runs/$t" "$out/logs/$t.log" -runs="$runs" -seed=1; then
      cov=$(grep -oE "cov: [0-9]+ ft: [0-9]+" "$out/logs/$t.log" | tail -n 1)
      printf 'fuzz: %-15s %6d runs %4d s  %s\n' "$t" "$runs" $((SECONDS - begin)) "$cov"
    else
      touch "$out/logs/$t.failed"
    fi
  ) &
done
wait || true
for t in "${targets[@]}"; do
  if [ -f "$out/logs/$t.failed" ]; then
    report_failure "$t" "$out/logs/$t.log"
    failed+=("$t")
  fi
done
echo "fuzz: build $((built - started)) s, fuzzing $((SECONDS - built)) s"
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: ${#failed[@]} target(s) failed: ${failed[*]}"
  exit 1
fi
echo "fuzz: all ${#targets[@]} targets clean"
