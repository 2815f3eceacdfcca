#!/bin/sh
# A lone player on the game service: signs in, asks for a race, no opponent answers the
# probes, and the race starts against the computer opponent.
# Usage: online_fallback.sh SERVER GAME SCRIPT WORKDIR
set -u
server=$1 game=$2 script=$3 work=$4
rm -rf "$work" && mkdir -p "$work"
. "$(dirname "$0")/common.sh"
start_server "$server" "$work"
timeout 150 "$game" --headless --realtime --server "127.0.0.1:$port" --name solo \
  --data-dir "$work/game" --seed 5 --script "$script" 2>"$work/game.err" >"$work/dumps"
rc=$?
cat "$work/dumps"
[ $rc -eq 0 ] || { cat "$work/game.err"; exit 1; }
