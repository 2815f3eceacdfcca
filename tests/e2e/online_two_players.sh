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
  play_online 150 "$work/$1" "$work/$1" --name "$1" --seed "$2" --script "$3"
}
run alice 1 "$quitter" &
pa=$!
run bob 2 "$stayer" &
pb=$!
children="$pa $pb"
wait $pa $pb
python3 - "$work" "$(dirname "$0")" <<'PY'
import sys
work = sys.argv[1]
sys.path.insert(0, sys.argv[2])
from checks import check, dumps, finish
a, b = dumps(f"{work}/alice.out"), dumps(f"{work}/bob.out")
if check("both dumped", len(a) >= 1 and len(b) >= 2):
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
finish()
PY
exit $?
