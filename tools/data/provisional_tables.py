#!/usr/bin/env python3
"""Writes resources/Table/Stage.xml and resources/Table/Reward.xml.

The stage table here is provisional: each stage's putt limit and star bounds come from the
course's lane length (the Manhattan distance from the start to the hole on the 3-unit grid,
which is how the generator walks), generous enough that every course can be finished. The
solver's measured tables (`skyputt-tool content tables`) replace it once the set is solved.
The reward table is the design of the 18-step reward cycle: gold with undo (1001) and
size-down (1002) items mixed in.

Usage: provisional_tables.py SKYPUTT_TOOL
"""
import json
import os
import subprocess
import sys

REWARDS = [50, 1001, 80, 1002, 100, 60, 1001, 120, 1002,
           150, 80, 1001, 200, 1002, 120, 1001, 250, 300]


def main():
    tool = sys.argv[1]
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
    res = os.path.join(root, "resources")
    rows = []
    for n in range(1, 601):
        path = os.path.join(res, "Map", "%d.bytes" % n)
        out = subprocess.run([tool, "course", "show", "--file", path], capture_output=True,
                             text=True, check=True).stdout
        info = json.loads(out.splitlines()[0])
        s, h = info["start"], info["hole"]["position"]
        cells = (abs(h[0] - s[0]) + abs(h[2] - s[2])) / 3.0
        three = max(1, min(4, 1 + int(cells // 6)))   # three stars: a tidy line
        two = three + 1 + int(cells // 12)             # two stars: a miss or two
        limit = two + 2 + (1 if n <= 30 else 0)        # room to recover, more early on
        rows.append((limit, two, three))
    os.makedirs(os.path.join(res, "Table"), exist_ok=True)
    with open(os.path.join(res, "Table", "Stage.xml"), "w", encoding="utf-8") as f:
        f.write('<?xml version="1.0" encoding="utf-8"?>\n<Stage>\n')
        for a, b, c in rows:
            f.write("  <Stage><Score1>%d</Score1><Score2>%d</Score2><Score3>%d</Score3></Stage>\n"
                    % (a, b, c))
        f.write("</Stage>\n")
    with open(os.path.join(res, "Table", "Reward.xml"), "w", encoding="utf-8") as f:
        f.write('<?xml version="1.0" encoding="utf-8"?>\n<Reward>\n')
        for r in REWARDS:
            f.write("  <Reward><Reward>%d</Reward></Reward>\n" % r)
        f.write("</Reward>\n")
    print("wrote %d stage rows and %d rewards" % (len(rows), len(REWARDS)))


if __name__ == "__main__":
    main()
