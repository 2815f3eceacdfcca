"""Shared checks of the end-to-end runs: read a game's dump lines, print each check, end the run.

Imported by the run scripts' inline Python: `sys.path.insert(0, DIR); from checks import ...`.
"""
import json
import sys

_ok = True


def dumps(path):
    """The JSON dump lines a game printed on its standard output, in order."""
    with open(path) as f:
        return [json.loads(line) for line in f if line.startswith("{")]


def check(what, cond):
    """Prints one check as ok or FAIL; a failed check fails the run."""
    global _ok
    print(("ok   " if cond else "FAIL ") + what)
    _ok = _ok and bool(cond)
    return bool(cond)


def passing():
    return _ok


def finish():
    """Prints the line the test runner looks for and exits with the run's status."""
    print("e2e result:", "PASS" if _ok else "FAIL")
    sys.exit(0 if _ok else 1)
