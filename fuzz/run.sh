#!/usr/bin/env bash
# Runs every fuzz target for FUZZ_SECONDS (default 10) on a corpus seeded from the shipped data
# and the hand-made seeds in fuzz/seeds/. Corpora grow in build/fuzz/corpus/, crash inputs land
# in build/fuzz/crashes/. Exits non-zero when any target found a crash.
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD:-$root/build/fuzz}
seconds=${FUZZ_SECONDS:-10}
only=${FUZZ_TARGETS:-"course shots score_xml localization save_json match_bytes wire automation store bridge replay ws"}

seed() {  # seed TARGET FILE...
  local dir=$build/corpus/$1
  shift
  mkdir -p "$dir"
  for f in "$@"; do [ -f "$f" ] && cp -n "$f" "$dir/" 2>/dev/null; done
  true
}
# Courses: the test fixtures (including broken ones) and a sample of the shipped set, every
# family, so that the mutations start from real layouts.
seed course "$root"/tests/fixtures/course/*.bytes "$root"/tests/fixtures/play/Map/*.bytes \
  "$root"/tests/fixtures/course/resources/Map/*.bytes \
  "$root"/resources/Map/{1,2,3,50,100,200,300,400,500,600}.bytes "$root"/resources/NMap/*.bytes \
  "$root"/resources/BMap/*.bytes
seed shots "$root"/fuzz/seeds/shots/*
seed score_xml "$root"/tests/fixtures/course/resources/Table/*.xml "$root"/resources/Table/*.xml
seed localization "$root"/resources/Localization/Text.xml
for t in save_json match_bytes wire automation store bridge replay ws; do seed "$t" "$root"/fuzz/seeds/$t/*; done

mkdir -p "$build/crashes"
# One target per core at a time (FUZZ_JOBS): each still runs for its full FUZZ_SECONDS.
jobs=${FUZZ_JOBS:-$(nproc)}
run_one() {  # run_one TARGET: its verdict goes to $build/fuzz_TARGET.verdict
  local t=$1 exe=$build/fuzz/fuzz_$1
  if [ ! -x "$exe" ]; then
    echo "fuzz: $exe is missing (build with: cmake --build --preset fuzz)" >"$build/fuzz_$t.verdict"
    return 1
  fi
  if ! "$exe" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
       -artifact_prefix="$build/crashes/${t}-" -print_final_stats=0 \
       "$build/corpus/$t" >"$build/fuzz_$t.log" 2>&1; then
    { echo "fuzz: $t FAILED, see $build/fuzz_$t.log"
      grep -m3 -E "ERROR|SUMMARY|runtime error" "$build/fuzz_$t.log"; } >"$build/fuzz_$t.verdict"
    return 1
  fi
  echo "ok $(grep -E "^#[0-9]+.*DONE" "$build/fuzz_$t.log" | tail -1)" >"$build/fuzz_$t.verdict"
}
running=0
for t in $only; do
  if [ "$running" -ge "$jobs" ]; then wait -n; running=$((running - 1)); fi
  echo "fuzz: $t for ${seconds}s"
  rm -f "$build/fuzz_$t.verdict"
  run_one "$t" &
  running=$((running + 1))
done
wait
failed=()
for t in $only; do
  if grep -q "^ok " "$build/fuzz_$t.verdict" 2>/dev/null; then
    echo "fuzz: $t: $(cut -c4- "$build/fuzz_$t.verdict")"
  else
    cat "$build/fuzz_$t.verdict" >&2 2>/dev/null || echo "fuzz: $t gave no verdict" >&2
    failed+=("$t")
  fi
done
if [ ${#failed[@]} -ne 0 ]; then echo "fuzz: failures in: ${failed[*]}" >&2; exit 1; fi
echo "fuzz: all targets ran clean"
