#!/bin/sh
# `skyputt-tool sim --record` and `replay verify`: a recorded run verifies and prints sim's last
# line; a changed putt, another course, a truncated file or another rules version are refused
# with a message naming the fault. The game keeps the plays of a data folder as replays that
# verify, and `skyputt --replay` plays a replay (of a shipped course) to its end.
# Usage: replay_verify.sh TOOL COURSE_FILE WORK_DIR GAME RESOURCES
tool=$1
file=$2
dir=$3
game=$4
resources=$5
rm -rf "$dir" && mkdir -p "$dir" || exit 1
failed=0
fail() { echo "FAIL: $*"; failed=1; }

sim=$("$tool" sim --mode stage --course 3 --file "$file" --putt 0,45 --record "$dir/r.txt") ||
  fail "sim --record exited $?"
out=$("$tool" replay verify "$dir/r.txt" --file "$file") || fail "verify exited $?"
[ "$out" = "$(printf '%s\n' "$sim" | tail -n 1)" ] || fail "verify printed '$out', sim's last line is '$(printf '%s\n' "$sim" | tail -n 1)'"

# expected text in the error output | how the replay is changed (sed script, or "head" / "course")
while IFS='|' read -r text change; do
  [ -z "$text" ] && continue
  case $change in
    head) head -c 200 "$dir/r.txt" >"$dir/t.txt"; args="--file $file" ;;
    course) cp "$dir/r.txt" "$dir/t.txt"; args="" ;;  # the shipped course 3, not the fixture
    *) sed "$change" "$dir/r.txt" >"$dir/t.txt"; args="--file $file" ;;
  esac
  err=$("$tool" replay verify "$dir/t.txt" $args 2>&1 >/dev/null)
  rc=$?
  if [ "$rc" = 0 ]; then
    fail "verify accepted a replay changed by '$change'"
  elif ! printf '%s' "$err" | grep -qF "$text"; then
    fail "changed by '$change': error output \"$err\" lacks \"$text\""
  else
    echo "ok: $change: $err"
  fi
done <<'CASES'
does not play as recorded|s/force=-0p+0,-0p+0,1.c2p+7/force=-0p+0,-0p+0,1.c3p+7/
not one the putter gives|s/force=-0p+0,-0p+0,1.c2p+7/force=-0p+0,-0p+0,1.c2p+9/
the ball's path hash|s/path=[0-9a-f]*/path=0000000000000000/
the final state is GOAL, the replay says READY|s/state=GOAL/state=READY/
the course's bytes changed since the replay was made|course
the file is truncated|head
rules version 3, this build plays rules version 2|s/^rules 2$/rules 3/
replay format version 3 is not supported|s/^skyputt-replay 2$/skyputt-replay 3/
CASES

# The play kept in a data folder: the last and the best of the stage, both verifying.
"$tool" sim --mode stage --course 3 --file "$file" --putt 0,45 --data-dir "$dir/data" >/dev/null ||
  fail "sim --data-dir exited $?"
for kind in last best; do
  kept="$dir/data/replays/stage-003-$kind.replay"
  [ -f "$kept" ] || fail "no $kept"
  "$tool" replay verify "$kept" --file "$file" >/dev/null || fail "the kept $kind play does not verify"
done

# The game plays a replay of a shipped course to its results, and refuses one of a changed course.
"$tool" sim --mode stage --course 1 --putt 0,60 --record "$dir/s1.txt" --resources "$resources" \
  >/dev/null || fail "sim of stage 1 exited $?"
"$game" --headless --resources "$resources" --data-dir "$dir/game" --replay "$dir/s1.txt" \
  --frames 900 || fail "skyputt --replay exited $?"
grep -qF "replay: played as recorded" "$dir/game/skyputt.log" ||
  fail "skyputt --replay did not play the replay to its recorded end: $(grep replay: "$dir/game/skyputt.log")"
[ -d "$dir/game/replays" ] && fail "a watched replay was kept as a play"
sed 's/^course-bytes [0-9]* /course-bytes 1 /' "$dir/s1.txt" >"$dir/s1x.txt"
err=$("$game" --headless --resources "$resources" --data-dir "$dir/game" --replay "$dir/s1x.txt" \
  --frames 10 2>&1 >/dev/null)
[ $? = 2 ] && printf '%s' "$err" | grep -qF "the course's bytes changed" ||
  fail "skyputt --replay of a changed course: '$err'"
rm -rf "$dir"
exit $failed
