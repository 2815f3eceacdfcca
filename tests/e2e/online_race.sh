#!/bin/sh
# Two players race on the game service: both sign in and ask for a race, the room pairs them,
# both play the host's course and putt, each putt reaching the other side as a match message;
# one holes out in one putt, the other in two. Both must reach the results and agree on the
# winner.
# ALICE_VIA "ws" has alice (one putt) connect over WebSocket, as a browser does; bob stays on ENet.
# Usage: online_race.sh SERVER GAME RESOURCES LANE ONE_PUTT_SCRIPT TWO_PUTTS_SCRIPT WORKDIR
#        [ALICE_VIA]
set -u
server=$1 game=$2 resources=$3 lane=$4 one=$5 two=$6 work=$7 alice_via=${8:-enet}
rm -rf "$work" && mkdir -p "$work"
. "$(dirname "$0")/common.sh"
lane_resources "$resources" "$lane" "$work/res"
start_server "$server" "$work"
run() {  # NAME SEED SCRIPT VIA
  via=$4
  play_online 150 "$work/$1" "$work/$1" --name "$1" --resources "$work/res" --seed "$2" \
    --script "$3"
  echo $? >"$work/$1.rc"
}
run alice 1 "$one" "$alice_via" &
pa=$!
run bob 2 "$two" enet &
pb=$!
children="$pa $pb"
wait $pa $pb
python3 - "$work" "$(dirname "$0")" "$alice_via" <<'PY'
import sys
work, alice_via = sys.argv[1], sys.argv[3]
sys.path.insert(0, sys.argv[2])
from checks import check, dumps, finish
def results(name):
    rc = open(f"{work}/{name}.rc").read().strip()
    lines = dumps(f"{work}/{name}.out")
    shown = [d for d in lines if d.get("controller", {}).get("resultsShown")]
    if rc != "0" or not shown:
        print(f"{name}: exit {rc}, {len(lines)} dumps; its log:")
        print(open(f"{work}/{name}.err").read()[-3000:])
    return shown[0] if shown else None
a, b = results("alice"), results("bob")
if check("both reached the results", a is not None and b is not None):
    ga, gb = a["game"], b["game"]
    ca, cb = a["controller"], b["controller"]
    for n, d in (("alice", a), ("bob", b)):
        c = d["controller"]
        print(f"{n}: host={d['game']['host']} stage={d['game']['stage']} putts={c['_multiPuttingCount']} "
              f"enemy putts={c['_multiEnemyPuttingCount']} result={c['_multiWiner']}/{c['_multiEnemyWiner']} "
              f"clock={c['_multiOverTime']:.2f}")
    check("both signed in", ga["isSignin"] and gb["isSignin"])
    check(f"alice over {alice_via}, bob over ENet",
          a["gameServices"]["server"].startswith("ws://") == (alice_via == "ws")
          and not b["gameServices"]["server"].startswith("ws://"))
    check("a race against each other, not the computer",
          ga["gameMode"] == "MULTI" and gb["gameMode"] == "MULTI" and not ga["isComputer"]
          and not gb["isComputer"] and ga["enemyName"] == "bob" and gb["enemyName"] == "alice")
    check("one host, on the host's course", ga["host"] != gb["host"] and ga["stage"] == gb["stage"])
    check("both putted as scripted", ca["_multiPuttingCount"] == 1 and cb["_multiPuttingCount"] == 2)
    check("each side's putts reached the other",
          ca["_multiEnemyPuttingCount"] == cb["_multiPuttingCount"]
          and cb["_multiEnemyPuttingCount"] == ca["_multiPuttingCount"])
    check("both holed out before the clock ran out",
          ca["_multiOverTime"] < 60 and cb["_multiOverTime"] < 60)
    check("nobody gave up", not ga["enemyGiveUp"] and not gb["enemyGiveUp"])
    check("the results popup on both", "GameOverPopup" in a["popups"] and "GameOverPopup" in b["popups"])
    check("both name the same winner", ca["_multiWiner"] == cb["_multiEnemyWiner"]
          and ca["_multiEnemyWiner"] == cb["_multiWiner"] and ca["_multiWiner"] != cb["_multiWiner"])
    check("fewer putts wins: alice", ca["_multiWiner"] == 1 and cb["_multiWiner"] == -1)
finish()
PY
exit $?
