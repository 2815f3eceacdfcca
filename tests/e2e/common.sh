# Shared steps of the end-to-end runs; sourced by the run scripts (POSIX sh).

# start_server SERVER WORK: starts the game-services server on free loopback ports (ENet and
# WebSocket) with its store in WORK; sets server_pid, port and ws_port, or prints "server did not
# start" and exits.
start_server() {
  "$1" --listen 127.0.0.1:0 --listen-ws 127.0.0.1:0 --db "$2/server.db" >"$2/server.out" \
    2>"$2/server.err" &
  server_pid=$!
  port="" ws_port=""
  for _ in $(seq 100); do
    port=$(sed -n 's/^listening 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$2/server.out")
    ws_port=$(sed -n 's/^listening-ws 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$2/server.out")
    [ -n "$port" ] && [ -n "$ws_port" ] && break
    sleep 0.1
  done
  [ -n "$port" ] && [ -n "$ws_port" ] || { echo "server did not start"; cat "$2/server.err"; exit 1; }
}

# play_online TIMEOUT OUT DATA_DIR ARGS...: plays the game ($game) headless in real time against
# the started server, its data folder DATA_DIR, standard output in OUT.out and errors in OUT.err;
# gives the game's exit status (124 when TIMEOUT seconds ran out). Over ENet, or over WebSocket
# when $via is "ws".
play_online() {
  _timeout=$1 _out=$2 _data=$3
  shift 3
  _server="127.0.0.1:$port"
  [ "${via:-enet}" = ws ] && _server="ws://127.0.0.1:$ws_port"
  timeout "$_timeout" "$game" --headless --realtime --server "$_server" \
    --data-dir "$_data" "$@" >"$_out.out" 2>"$_out.err"
}

# lane_resources RESOURCES LANE DEST: a resources folder like RESOURCES in which stage 1 and
# every race course are the course file LANE, so a scripted straight putt holes out.
lane_resources() {
  mkdir -p "$3"
  cp -rs "$(cd "$1" && pwd)"/. "$3"/
  rm -f "$3/Map/1.bytes" "$3"/NMap/*.bytes
  cp "$2" "$3/Map/1.bytes"
  for n in $(seq 20); do cp "$2" "$3/NMap/$n.bytes"; done
}

# The games started in the background (their ids), ended with the server when the run stops.
children=""
stop_all() {
  for p in $children $server_pid; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
}
trap stop_all EXIT
