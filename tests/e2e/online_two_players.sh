#!/bin/sh
# Two players on the game service: both sign in and ask for a race, the room pairs them, both
# play the host's course against each other; then one quits and the other wins by give-up.
# Usage: online_two_players.sh SERVER GAME SCRIPT_QUITTER SCRIPT_STAYER WORKDIR
set -u
server=$1 game=$2 quitter=$3 stayer=$4 work=$5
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
"$game" --headless --realtime --server "127.0.0.1:$port" --name alice --data-dir "$work/alice" \
  --seed 1 --script "$quitter" >"$work/alice.out" 2>"$work/alice.err" &
alice=$!
sleep 0.3
"$game" --headless --realtime --server "127.0.0.1:$port" --name bob --data-dir "$work/bob" \
  --seed 2 --script "$stayer" >"$work/bob.out" 2>"$work/bob.err"
wait $alice
exec python3 - "$work" <<'PY'
import json, sys
work = sys.argv[1]
def dumps(name):
    return [json.loads(l) for l in open(f"{work}/{name}.out") if l.startswith("{")]
a, b = dumps("alice"), dumps("bob")
ok = True
def check(what, cond):
    global ok
    print(("ok   " if cond else "FAIL ") + what)
    ok = ok and cond
check("both dumped", len(a) >= 1 and len(b) >= 2)
if ok:
    ga, gb = a[0]["game"], b[0]["game"]
    check("both in a race", a[0]["scene"] == "GameScene" and b[0]["scene"] == "GameScene"
          and ga["gameMode"] == "MULTI" and gb["gameMode"] == "MULTI")
    check("against each other, not the computer", ga["enemyName"] == "bob" and
          gb["enemyName"] == "alice" and not ga["isComputer"] and not gb["isComputer"])
    check("one host", ga["host"] != gb["host"])
    check("on the same course", ga["stage"] == gb["stage"])
    end = b[-1]
    check("the stayer's race ended", end["controller"]["gameState"] == "MULTI_GAMEOVER")
    check("with the results popup", "GameOverPopup" in end["popups"])
    check("won by give-up", end["controller"]["_multiWiner"] == 1 and end["game"]["enemyGiveUp"])
print("e2e result:", "PASS" if ok else "FAIL")
sys.exit(0 if ok else 1)
PY
