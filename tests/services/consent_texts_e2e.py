#!/usr/bin/env python3
"""The consent screen read through the dump's "texts", in several languages: a player under
consent rules (--country DE) starting the game sees the consent screen, and what it says and
what its buttons say follow the device language. Usage: consent_texts_e2e.py SKYPUTT WORK_DIR"""
import json
import os
import shutil
import subprocess
import sys

game, work = sys.argv[1], sys.argv[2]
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
script = os.path.join(work, "consent.txt")
with open(script, "w") as f:
    f.write('until /scene "GdprScene" 30\nwait 30\ndump\n')


def consent_texts(lang):
    data = os.path.join(work, "data-" + lang)
    run = subprocess.run([game, "--headless", "--country", "DE", "--lang", lang, "--data-dir", data,
                          "--seed", "1", "--log-level", "error", "--script", script],
                         capture_output=True, text=True, timeout=120)
    if run.returncode != 0:
        sys.exit("%s: the run failed (%d): %s" % (lang, run.returncode, run.stderr))
    dump = json.loads([l for l in run.stdout.splitlines() if l.startswith("{")][-1])
    if "texts" not in dump:
        sys.exit("%s: the dump has no texts" % lang)
    if dump["scene"] != "GdprScene":
        sys.exit("%s: not on the consent screen but %s" % (lang, dump["scene"]))
    return {t["path"]: t["text"] for t in dump["texts"] if "/GdprScene/" in t["path"]}


texts = {lang: consent_texts(lang) for lang in ("en", "de", "ru")}
faults = []
for lang, t in texts.items():
    if len(t) < 2:
        faults.append("%s: the consent screen shows %d texts: %s" % (lang, len(t), t))
    if set(t) != set(texts["en"]):
        faults.append("%s: other elements than in English: %s" % (lang, sorted(set(t) ^ set(texts["en"]))))
# A word may be the same in two languages ("Details" in English and German), but most of the
# screen must read differently.
for a, b in (("en", "de"), ("en", "ru"), ("de", "ru")):
    common = sorted(set(texts[a]) & set(texts[b]))
    same = [p for p in common if texts[a][p] == texts[b][p]]
    if len(same) * 2 >= len(common):
        faults.append("%s and %s read the same in %s" % (a, b, ", ".join("%s %r" % (p, texts[a][p]) for p in same)))
if faults:
    sys.exit("\n".join(faults))
print("consent texts follow the language: " + json.dumps(texts, ensure_ascii=False))
