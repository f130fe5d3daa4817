#!/usr/bin/env python3
"""Writes GROUPS pairs of identical tiny files under ROOT, in 1,000 folders: pair n is
a/pNNNNNNN.txt and b/pNNNNNNN.txt of one folder, holding the text of n, so every pair is
its own duplicate group and every file a candidate (a handful of sizes).
  gen_pairs.py ROOT GROUPS
"""
import os
import sys


def main():
    root = sys.argv[1]
    groups = int(sys.argv[2])
    folders = 1000
    for n in range(groups):
        folder = os.path.join(root, f"d{n % folders:03}")
        content = f"{n}\n".encode()
        for side in ("a", "b"):
            os.makedirs(os.path.join(folder, side), exist_ok=True)
            with open(os.path.join(folder, side, f"p{n:07}.txt"), "wb") as out:
                out.write(content)


if __name__ == "__main__":
    main()
