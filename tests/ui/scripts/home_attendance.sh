#!/bin/sh
# The daily attendance gift from the home screen: granted on the first visit of a local day
# (popup open, 30 gold), not again later that day, and again on the next day.
# Usage: home_attendance.sh SKYPUTT DUMP_SCRIPT DATA_DIR
set -u
game=$1 script=$2 data=$3
rm -rf "$data"
run() {
  "$game" --headless --scene MainScene --now "$1" --script "$script" --data-dir "$data" --seed 1 \
    2>/dev/null | grep '^{' | tail -n 1
}
expect() {
  case "$2" in
    *"$3"*"$4"*) ;;
    *) echo "$1: expected $3 ... $4 in: $2"; exit 1 ;;
  esac
}
first=$(run 2026-03-01T10:00)
expect "first visit" "$first" '"popups":["AttendancePopup"]' '"gold":330'
later=$(run 2026-03-01T23:30)
expect "same day" "$later" '"popups":[]' '"gold":330'
next=$(run 2026-03-02T08:00)
expect "next day" "$next" '"popups":["AttendancePopup"]' '"gold":360'
echo "attendance once per local day: ok"
