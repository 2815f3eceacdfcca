#!/bin/sh
# Every stage solution recorded as a replay and verified twice: in-process on engine threads by
# `replay solutions`, and from the written files by `replay verify`, which must print one GOAL
# line per stage. Usage: replay_solutions.sh TOOL SOLUTIONS RESOURCES WORK_DIR
tool=$1
solutions=$2
resources=$3
dir=$4
rm -rf "$dir" && mkdir -p "$dir" || exit 1
"$tool" replay solutions --solutions "$solutions" --resources "$resources" --threads 2 \
  --out "$dir" || { echo "FAIL: replay solutions exited $?"; exit 1; }
count=$(ls "$dir" | wc -l)
[ "$count" -gt 0 ] || { echo "FAIL: no replays written"; exit 1; }
out=$("$tool" replay verify --resources "$resources" --timing "$dir"/*.replay) ||
  { echo "FAIL: replay verify exited $?"; exit 1; }
goals=$(printf '%s\n' "$out" | grep -c '"state":"GOAL"')
[ "$goals" = "$count" ] || { echo "FAIL: $goals GOAL lines for $count replays"; exit 1; }
rm -rf "$dir"
