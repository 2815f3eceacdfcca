#!/usr/bin/env python3
"""A race asked for when no game server answers, read through the dump's "texts": the matching
popup first says it is connecting, then that the server cannot be reached, with a button to try
again and one to close; trying again connects again, closing leaves the popup. In English the
texts are checked word for word, in German and Thai that the same elements read differently.
Usage: multiplayer_offline_e2e.py SKYPUTT WORK_DIR"""
import json
import os
import shutil
import subprocess
import sys

game, work = sys.argv[1], sys.argv[2]
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
script = os.path.join(work, "offline.txt")
# Paced to the wall clock: the connection is given up on after a few seconds of real time.
with open(script, "w") as f:
    f.write("""until /popups ["AttendancePopup"] 60
key back
until /popups [] 20
tap StageSelectUI/ButtonMulti
wait 2
dump
until /game/serverUnreachable true 30
wait 10
dump
tap ButtonRetry
wait 2
dump
until /game/serverUnreachable true 30
wait 10
tap ButtonClose
wait 10
dump
""")


def run(lang):
    data = os.path.join(work, "data-" + lang)
    # Nothing listens on port 1: the server cannot be reached.
    r = subprocess.run([game, "--headless", "--realtime", "--server", "127.0.0.1:1", "--lang", lang, "--country", "US",
                        "--data-dir", data, "--now", "2026-03-02T10:00", "--seed", "1", "--log-level", "error",
                        "--script", script], capture_output=True, text=True, timeout=240)
    if r.returncode != 0:
        sys.exit("%s: the run failed (%d): %s" % (lang, r.returncode, r.stderr))
    dumps = [json.loads(l) for l in r.stdout.splitlines() if l.startswith("{")]
    if len(dumps) != 4:
        sys.exit("%s: %d dumps, not 4" % (lang, len(dumps)))
    return dumps


def popup_texts(dump):
    """The popup's texts by the element path below the popup."""
    out = {}
    for t in dump.get("texts", []):
        at = t["path"].find("MultiPlayPopup/")
        if at >= 0:
            out[t["path"][at + len("MultiPlayPopup/"):]] = t["text"]
    return out


faults = []
faces = {}
for lang in ("en", "de", "th"):
    connecting, offline, retried, closed = run(lang)
    for name, d in (("connecting", connecting), ("offline", offline), ("retried", retried)):
        if d.get("popups") != ["MultiPlayPopup"]:
            faults.append("%s %s: popups %s" % (lang, name, d.get("popups")))
    if closed.get("popups") != []:
        faults.append("%s: the close button left %s open" % (lang, closed.get("popups")))
    if connecting["game"]["serverUnreachable"] or retried["game"]["serverUnreachable"]:
        faults.append("%s: unreachable before the connection was given up on" % lang)
    c, o, r = popup_texts(connecting), popup_texts(offline), popup_texts(retried)
    # Connecting: the search face, its line saying so; nothing of the offline face.
    if not any(p.endswith("Matching/Status") for p in c) or any("Offline/" in p for p in c):
        faults.append("%s connecting: %s" % (lang, c))
    # Unreachable: a title, the message and the two buttons' words; nothing of the search face.
    want = ("Offline/Title", "Offline/Message", "Offline/ButtonRetry/Caption", "Offline/ButtonClose/Caption")
    for p in want:
        if not any(k.endswith(p) and o[k].strip() for k in o):
            faults.append("%s offline: no text at %s in %s" % (lang, p, o))
    if any("Matching/" in p for p in o):
        faults.append("%s offline: the search face still shows: %s" % (lang, o))
    if r != c:
        faults.append("%s: trying again shows %s, not the connecting face %s" % (lang, r, c))
    faces[lang] = (c, o)

en_c, en_o = faces["en"]
expected = {
    "Offline/Title": "Can't connect",
    "Offline/Message": "The game server cannot be reached. Check your connection and try again.",
    "Offline/ButtonRetry/Caption": "Try again",
    "Offline/ButtonClose/Caption": "Close",
}
for p, text in expected.items():
    got = [v for k, v in en_o.items() if k.endswith(p)]
    if got != [text]:
        faults.append("en offline %s: %s, not %r" % (p, got, text))
if [v for k, v in en_c.items() if k.endswith("Matching/Status")] != ["Connecting to the game server…"]:
    faults.append("en connecting: %s" % en_c)
for lang in ("de", "th"):
    c, o = faces[lang]
    if set(o) != set(en_o):
        faults.append("%s offline: other elements than in English: %s" % (lang, sorted(set(o) ^ set(en_o))))
    same = [p for p in o if p in en_o and o[p] == en_o[p]]
    if same:
        faults.append("%s offline reads as English at %s" % (lang, same))
if faults:
    sys.exit("\n".join(faults))
print("multiplayer without a server: " + json.dumps({l: f[1] for l, f in faces.items()}, ensure_ascii=False))
