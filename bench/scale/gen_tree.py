#!/usr/bin/env python3
"""Writes a tree of COUNT files under ROOT: 1,000 folders in two levels, nine files in ten
empty and the rest tiny (1 to 64 bytes, a few distinct contents, so there are real groups).
  gen_tree.py ROOT [COUNT]
"""
import os
import sys


def main():
    root = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 1_000_000
    folders = 1000
    per_folder = (count + folders - 1) // folders
    written = 0
    for d in range(folders):
        folder = os.path.join(root, f"d{d // 100:02}", f"e{d % 100:02}")
        os.makedirs(folder, exist_ok=True)
        for n in range(per_folder):
            if written == count:
                return
            fd = os.open(os.path.join(folder, f"f{n:04}"), os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644)
            if written % 10 == 9:
                os.write(fd, b"t" * (1 + written % 64))
            os.close(fd)
            written += 1


if __name__ == "__main__":
    main()
