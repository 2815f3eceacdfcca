#!/bin/sh
# A lone player on the game service: signs in, asks for a race, no opponent answers the
# probes, and the race starts against the computer opponent.
# Usage: online_fallback.sh SERVER GAME SCRIPT WORKDIR
set -u
server=$1 game=$2 script=$3 work=$4
rm -rf "$work" && mkdir -p "$work"
. "$(dirname "$0")/common.sh"
start_server "$server" "$work"
play_online 150 "$work/game" "$work/game" --name solo --seed 5 --script "$script"
rc=$?
cat "$work/game.out"
[ $rc -eq 0 ] || { cat "$work/game.err"; exit 1; }
