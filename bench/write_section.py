#!/usr/bin/env python3
"""Writes the text in $SECTION as its section of a report, keeping every other section.

   SECTION="## Heading ..." python3 bench/write_section.py REPORT

The section runs from its "## " heading to the next one; a report that does not exist yet
starts empty. bench/compare/compare.py imports write_section.
"""
import os
import sys


def write_section(path, text):
    heading = text.splitlines()[0]
    old = open(path).read() if os.path.exists(path) else ""
    start = old.find(heading)
    if start < 0:
        new = (old.rstrip("\n") + "\n\n" if old.strip() else "") + text
    else:
        end = old.find("\n## ", start + len(heading))
        new = old[:start] + text + ("\n\n" + old[end + 1:] if end >= 0 else "")
    with open(path, "w") as f:
        f.write(new.rstrip("\n") + "\n")


if __name__ == "__main__":
    write_section(sys.argv[1], os.environ["SECTION"])
