#!/usr/bin/env python3
"""descendants.py PID: the process IDs of the running processes that
descend from PID, one per line. Started by packaging/release_test.sh, and
imported by packaging/release.py, which walk the same tree.

Reads /proc, and leaves out zombies, which have ended. Linux gives process
IDs out in turn, so that one just ended is no other's yet.
"""
import os
import sys


def parents():
    """{pid: parent} of every running process."""
    found = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat", encoding="utf-8",
                      errors="replace") as stat:
                line = stat.read()
        except OSError:
            continue  # it has ended
        # The name, in parentheses, may hold blanks: the state and the
        # parent follow the last parenthesis.
        fields = line[line.rindex(")") + 2:].split()
        if fields[0] != "Z":
            found[int(name)] = int(fields[1])
    return found


def descendants(top):
    """The running processes that descend from `top`."""
    tree = parents()
    found = []
    for pid, parent in tree.items():
        while parent in tree and parent != top:
            parent = tree[parent]
        if parent == top and pid != top:
            found.append(pid)
    return sorted(found)


if __name__ == "__main__":
    if len(sys.argv) != 2 or not sys.argv[1].isdigit():
        print("usage: " + __doc__.split(":", 1)[0], file=sys.stderr)
        sys.exit(2)
    for descendant in descendants(int(sys.argv[1])):
        print(descendant)
