#!/bin/sh
# A lone player on the game service: signs in, asks for a race, no opponent answers the
# probes, and the race starts against the computer opponent.
# Usage: online_fallback.sh SERVER GAME SCRIPT WORKDIR
set -u
server=$1 game=$2 script=$3 work=$4
rm -rf "$work" && mkdir -p "$work"
"$server" --listen 127.0.0.1:0 --db "$work/server.db" >"$work/server.out" 2>"$work/server.err" &
pid=$!
trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null' EXIT
port=""
for _ in $(seq 50); do
  port=$(sed -n 's/^listening 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/server.out")
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { echo "server did not start"; cat "$work/server.err"; exit 1; }
"$game" --headless --realtime --server "127.0.0.1:$port" --name solo --data-dir "$work/game" \
  --seed 5 --script "$script" 2>"$work/game.err" >"$work/dumps"
rc=$?
cat "$work/dumps"
[ $rc -eq 0 ] || { cat "$work/game.err"; exit 1; }
