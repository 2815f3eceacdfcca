#!/bin/sh
# A cloud save follows the player: one game process signs in, clears stage 1 and saves; a
# second process with a new data folder, holding the same device secret (the same player),
# signs in and ends up with that progress in its profile.
# WRITER_VIA "ws" has the first process save over WebSocket (as a browser does); the second reads
# over ENet.
# Usage: online_cloud_save.sh SERVER GAME RESOURCES LANE WRITER_SCRIPT READER_SCRIPT WORKDIR
#        [WRITER_VIA]
set -u
server=$1 game=$2 resources=$3 lane=$4 writer=$5 reader=$6 work=$7 writer_via=${8:-enet}
rm -rf "$work" && mkdir -p "$work"
. "$(dirname "$0")/common.sh"
lane_resources "$resources" "$lane" "$work/res"
start_server "$server" "$work"
run() {  # DATA_DIR SCRIPT OUT VIA
  via=$4
  play_online 120 "$3" "$1" --name pat --resources "$work/res" --seed 3 --now 2024-05-01T10:00 \
    --script "$2"
  rc=$?
  [ $rc -eq 0 ] || { echo "$3: exit $rc"; tail -c 3000 "$3.err"; exit 1; }
}
run "$work/first" "$writer" "$work/writer" "$writer_via"
[ -s "$work/first/services_secret" ] || { echo "the first device kept no secret"; exit 1; }
mkdir -p "$work/second"
cp -p "$work/first/services_secret" "$work/second/"
run "$work/second" "$reader" "$work/reader" enet
python3 - "$work" "$(dirname "$0")" "$writer_via" <<'PY'
import sys
work, writer_via = sys.argv[1], sys.argv[3]
sys.path.insert(0, sys.argv[2])
from checks import check, dumps, finish
w, r = dumps(f"{work}/writer.out"), dumps(f"{work}/reader.out")
if check("all dumps there", len(w) == 1 and len(r) == 2):
    saved, fresh, loaded = w[0]["profile"], r[0]["profile"], r[1]["profile"]
    keys = ("gold", "clearLevel", "totalStar", "itemUndo", "attendanceDay", "playingMs")
    for n, p in (("saved", saved), ("fresh", fresh), ("loaded", loaded)):
        print(n + ": " + ", ".join(f"{k}={p[k]}" for k in keys))
    check("the first device signed in and cleared stage 1",
          w[0]["game"]["isSignin"] and w[0]["controller"]["stageClear"] and saved["clearLevel"] == 2)
    check("the second device started from a new record",
          fresh["clearLevel"] == 1 and fresh["totalStar"] == 0 and not r[0]["game"]["isSignin"])
    check(f"saved over {writer_via}, read over ENet",
          w[0]["gameServices"]["server"].startswith("ws://") == (writer_via == "ws")
          and not r[1]["gameServices"]["server"].startswith("ws://"))
    check("the same player on both", w[0]["gameServices"]["name"] == r[1]["gameServices"]["name"]
          and r[1]["game"]["isSignin"])
    check("the second device has the saved progress",
          all(loaded[k] == saved[k] for k in ("gold", "clearLevel", "totalStar", "itemUndo")))
finish()
PY
exit $?
