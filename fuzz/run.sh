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
failed=()
for t in $only; do
  exe=$build/fuzz/fuzz_$t
  if [ ! -x "$exe" ]; then echo "fuzz: $exe is missing (build with: cmake --build --preset fuzz)" >&2; failed+=("$t"); continue; fi
  echo "fuzz: $t for ${seconds}s"
  if ! "$exe" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
       -artifact_prefix="$build/crashes/${t}-" -print_final_stats=0 \
       "$build/corpus/$t" >"$build/fuzz_$t.log" 2>&1; then
    echo "fuzz: $t FAILED, see $build/fuzz_$t.log" >&2
    grep -m3 -E "ERROR|SUMMARY|runtime error" "$build/fuzz_$t.log" >&2
    failed+=("$t")
  else
    grep -E "^#[0-9]+.*DONE" "$build/fuzz_$t.log" | tail -1
  fi
done
if [ ${#failed[@]} -ne 0 ]; then echo "fuzz: failures in: ${failed[*]}" >&2; exit 1; fi
echo "fuzz: all targets ran clean"
