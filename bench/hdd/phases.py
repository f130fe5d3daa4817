#!/usr/bin/env python3
"""Splits one tool's traced run (bench/hdd/run.sh --keep) into the walk and the reading after it.

   phases.py IMAGE TRACE DEVICE

The walk is the run's requests up to the one by which nine tenths of its reads of inode tables
and folder blocks (from dumpe2fs and debugfs on the image) were made; the reading is the rest.
For each part: requests, MB, simulated seconds split into positioning and transfer, and the
requests that paid a seek. Then the reading's same requests issued as one sweep in sector order:
what reading the same blocks would cost if the disk were read by extent instead of by file.
"""
import bisect
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import model  # noqa: E402


def metadata_sectors(image):
    dump = subprocess.run(["dumpe2fs", image], capture_output=True, text=True).stdout
    block = int(re.search(r"Block size:\s+(\d+)", dump).group(1)) // model.SECTOR
    tables = sorted((int(a) * block, (int(b) + 1) * block) for a, b in re.findall(r"Inode table at (\d+)-(\d+)", dump))
    blocks = set()
    todo = ["/"]
    while todo:
        folder = todo.pop()
        out = subprocess.run(["debugfs", "-R", f"ls -p {folder}", image], capture_output=True, text=True).stdout
        for line in out.splitlines():
            parts = line.split("/")
            if len(parts) >= 6 and parts[2].startswith("040") and parts[5] not in (".", "..", "lost+found"):
                todo.append(os.path.join(folder, parts[5]))
        used = subprocess.run(["debugfs", "-R", f"blocks {folder}", image], capture_output=True, text=True).stdout
        blocks.update(int(b) * block for b in used.split())
    return tables, blocks, block


def main():
    image, trace, device = sys.argv[1:4]
    tables, folder_blocks, block = metadata_sectors(image)
    starts = [t[0] for t in tables]

    def metadata(r):
        sector, count = r[2], r[3]
        i = bisect.bisect_right(starts, sector + count - 1) - 1
        if i >= 0 and tables[i][1] > sector:
            return True
        return any(b in folder_blocks for b in range(sector - sector % block, sector + count, block))

    requests = model.read_trace(trace, device)
    flags = [metadata(r) for r in requests]
    total, seen, cut = sum(flags), 0, len(requests)
    for i, flag in enumerate(flags):
        seen += flag
        if seen >= 0.9 * total:
            cut = i + 1
            break
    sweep = [[i, i, r[2], r[3]] for i, r in enumerate(sorted(requests[cut:], key=lambda r: r[2]))]
    for name, part in (("walk", requests[:cut]), ("reading", requests[cut:]), ("reading as one sweep", sweep)):
        positioned, transferred, seeks = model.simulate_parts(part)
        megabytes = sum(r[3] for r in part) * model.SECTOR / 1e6
        print(f"{name}: requests={len(part)} MB={megabytes:.0f} seconds={positioned + transferred:.2f} "
              f"positioning={positioned:.2f} transfer={transferred:.2f} seeks={seeks}")


if __name__ == "__main__":
    main()
