#!/bin/sh
# `skyputt-tool sim` exit codes: holing out before the last putt asked for, or using up the putt
# limit, is success; a putt that cannot be played or does not end fails, naming the putt and
# the state. Usage: sim_exit_codes.sh TOOL COURSE_FILE
tool=$1
file=$2
failed=0
# expected exit status | text the error output must hold | sim arguments
while IFS='|' read -r want text args; do
  [ -z "$want" ] && continue
  err=$("$tool" sim --mode stage --course 3 --file "$file" $args 2>&1 >/dev/null)
  got=$?
  if [ "$got" != "$want" ]; then
    echo "FAIL: sim $args: exit $got, expected $want ($err)"
    failed=1
  elif [ -n "$text" ] && ! printf '%s' "$err" | grep -qF "$text"; then
    echo "FAIL: sim $args: error output \"$err\" lacks \"$text\""
    failed=1
  else
    echo "ok: sim $args: exit $got"
  fi
done <<'CASES'
0||--putt 0,45 --putt 0,45 --putt 0,45
0||--putt 90,6 --putt 90,6 --putt 90,6 --putt 90,6 --putt 90,6 --putt 90,6 --putt 90,6 --putt 90,6 --putt 90,6
1|putt 1 did not end within 30 frames (state SHOOT)|--max-frames 30 --putt 0,45 --putt 0,45
CASES
exit $failed
