#!/bin/sh
# Two players on the game service: both sign in and ask for a race, the room pairs them, both
# play the host's course against each other; then one quits and the other wins by give-up.
# Usage: online_two_players.sh SERVER GAME SCRIPT_QUITTER SCRIPT_STAYER WORKDIR
set -u
server=$1 game=$2 quitter=$3 stayer=$4 work=$5
rm -rf "$work" && mkdir -p "$work"
. "$(dirname "$0")/common.sh"
start_server "$server" "$work"
run() {  # NAME SEED SCRIPT
  timeout 150 "$game" --headless --realtime --server "127.0.0.1:$port" --name "$1" \
    --data-dir "$work/$1" --seed "$2" --script "$3" >"$work/$1.out" 2>"$work/$1.err"
}
run alice 1 "$quitter" &
pa=$!
run bob 2 "$stayer" &
pb=$!
children="$pa $pb"
wait $pa $pb
python3 - "$work" <<'PY'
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
exit $?
