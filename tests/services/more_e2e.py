#!/usr/bin/env python3
"""The more-games page end to end: a local HTTP server serves a catalogue and its pictures, the
game starts with that address (real-time frames) and offers "MoreScene" with twelve icons; an
11-game catalogue is never offered. Usage: more_e2e.py SKYPUTT WORK_DIR"""
import http.server
import json
import os
import shutil
import struct
import subprocess
import sys
import threading
import zlib

game, work = sys.argv[1], sys.argv[2]
shutil.rmtree(work, ignore_errors=True)
os.makedirs(os.path.join(work, "www", "img"))
www = os.path.join(work, "www")


def png(w, h, rgb):
    raw = b"".join(b"\0" + bytes(rgb) * w for _ in range(h))
    def chunk(t, d):
        return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


for k in range(14):
    with open(os.path.join(www, "img", "game%d.png" % k), "wb") as f:
        f.write(png(8, 8, (k * 15, 100, 200)))
for name in ["bg", "gotit", "back", "more", "start", "x"]:
    with open(os.path.join(www, "img", name + ".png"), "wb") as f:
        f.write(png(4, 4, (200, 200, 200)))


class Quiet(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *a, **kw):
        super().__init__(*a, directory=www, **kw)

    def log_message(self, *a):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Quiet)
threading.Thread(target=server.serve_forever, daemon=True).start()
base = "http://127.0.0.1:%d" % server.server_address[1]


def catalogue(name, games):
    img = base + "/img/"
    doc = {"DENY_APPID": "empty", "RATE": "100",
           "BG_IMG_URL_COL": img + "bg", "BG_IMG_URL_ROW": img + "bg", "GOTIT_IMG_URL": img + "gotit",
           "ICONBACK_IMG_URL": img + "back", "MORE_IMG_URL": img + "more", "START_IMG_URL": img + "start",
           "X_IMG_URL": img + "x",
           "PACKAGE": [{"AOS_PACKAGE": "io.other.game%d" % k, "AOS_ALLOW_CONTRY_CODE": "all",
                        "AOS_DENY_CONTRY_CODE": "empty", "IMG_URL": img + "game%d" % k}
                       for k in range(games)]}
    with open(os.path.join(www, name), "w") as f:
        json.dump(doc, f)
    return base + "/" + name


script = os.path.join(work, "script.txt")
with open(script, "w") as f:
    f.write("wait 300\ndump\n")
data = os.path.join(work, "data")


def run(args):
    out = subprocess.run([game, "--headless", "--data-dir", data, "--lang", "en", "--country", "us",
                          "--seed", "1"] + args, capture_output=True, text=True, timeout=120)
    if out.returncode != 0:
        sys.exit("game failed (%d): %s" % (out.returncode, out.stderr[-2000:]))
    dumps = [l for l in out.stdout.splitlines() if l.startswith("{")]
    return json.loads(dumps[-1]) if dumps else None


# A first run visits the home screen, so the next start is no longer the player's first.
run(["--scene", "MainScene", "--frames", "5"])
twelve = catalogue("twelve.json", 14)
j = run(["--realtime", "--catalogue", twelve, "--script", script])
more = j["services"]["more"]
if j["scene"] != "MoreScene" or more["icons"] != 12:
    sys.exit("expected MoreScene with 12 icons, got %s %s" % (j["scene"], more))
cache = os.listdir(os.path.join(data, "more"))
if len(cache) != 20 or any("/" in c or c.startswith(".") for c in cache):
    sys.exit("unexpected cache files: %s" % cache)

eleven = catalogue("eleven.json", 11)
j = run(["--realtime", "--catalogue", eleven, "--script", script])
if j["scene"] != "MainScene" or j["services"]["more"]["downloadDone"]:
    sys.exit("an 11-game catalogue was offered: %s %s" % (j["scene"], j["services"]["more"]))
server.shutdown()
print("ok")
