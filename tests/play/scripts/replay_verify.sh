#!/bin/sh
# `skyputt-tool sim --record` and `replay verify`: a recorded run verifies and prints sim's last
# line; a changed putt, another course, a truncated file or another rules version are refused
# with a message naming the fault. Usage: replay_verify.sh TOOL COURSE_FILE WORK_DIR
tool=$1
file=$2
dir=$3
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
putt 1's force|s/power=1.68p+5/power=1.6p+5/
the ball's path hash|s/path=[0-9a-f]*/path=0000000000000000/
the final state is GOAL, the replay says READY|s/state=GOAL/state=READY/
the course's bytes changed since the replay was made|course
the file is truncated|head
rules version 2, this build plays rules version 1|s/^rules 1$/rules 2/
replay format version 2 is not supported|s/^skyputt-replay 1$/skyputt-replay 2/
CASES
rm -rf "$dir"
exit $failed
