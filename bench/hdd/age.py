#!/usr/bin/env python3
"""Fills a fresh file system the way years of use leave a disk, for bench/hdd.

   age.py DIR [--files 50000] [--fresh]

About 50,000 files of 1-256 KiB (2.3 GB in all; sizes log-uniform, a fifth of them drawn from a
few hundred shared sizes, so same-size files of other content are common), in 400 folders, with
3,000 copies of earlier files among them. Files are written a few dozen at a time, 16 KiB to
each in turn: on a file system mounted with nodelalloc every write takes its blocks at once, so
the files' extents interleave as they do when programs write side by side. Then a fifth of the
files are deleted and as many written again into the holes, and a tenth rewritten from scratch.
With --fresh the same files are written one after another and nothing is deleted or rewritten:
a tree copied onto an empty disk. Deterministic: the same tree for the same arguments.
"""
import argparse
import math
import os
import random

CHUNK = 16384
BATCH = 32


def content(seed, size):
    return random.Random(seed).randbytes(size)


def write_interleaved(jobs, batch_files=BATCH):
    """jobs: (path, seed, size). Writes batch_files files at a time, a chunk to each in turn."""
    for start in range(0, len(jobs), batch_files):
        batch = jobs[start:start + batch_files]
        open_files = []
        for path, seed, size in batch:
            os.makedirs(os.path.dirname(path), exist_ok=True)
            open_files.append([open(path, "wb", buffering=0), content(seed, size), 0])
        while open_files:
            for entry in list(open_files):
                f, data, at = entry
                f.write(data[at:at + CHUNK])
                entry[2] = at + CHUNK
                if entry[2] >= len(data):
                    f.close()
                    open_files.remove(entry)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("root")
    ap.add_argument("--files", type=int, default=50_000)
    ap.add_argument("--fresh", action="store_true")
    args = ap.parse_args()
    rng = random.Random(27)
    folders = [os.path.join(args.root, f"d{i // 20:02d}", f"e{i % 20:02d}") for i in range(400)]
    shared_sizes = [int(math.exp(rng.uniform(math.log(1024), math.log(256 << 10)))) for _ in range(300)]

    def new_size():
        if rng.random() < 0.2:
            return rng.choice(shared_sizes)
        return int(math.exp(rng.uniform(math.log(1024), math.log(256 << 10))))

    copies = 3_000
    files = []  # (path, seed, size)
    for i in range(args.files):
        if i >= copies and rng.random() < copies / (args.files - copies):
            _, seed, size = files[rng.randrange(len(files))]
        else:
            seed, size = rng.getrandbits(64), new_size()
        files.append((os.path.join(rng.choice(folders), f"f{i:05d}.bin"), seed, size))
    if args.fresh:
        write_interleaved(sorted(files), 1)
        os.sync()
        return
    write_interleaved(files)
    os.sync()

    # Age it: delete a fifth, write as many new ones into the holes, rewrite a tenth whole.
    gone = set(rng.sample(range(len(files)), len(files) // 5))
    for i in gone:
        os.unlink(files[i][0])
    os.sync()
    fresh = [(os.path.join(rng.choice(folders), f"n{i:05d}.bin"), rng.getrandbits(64), new_size())
             for i in range(len(gone))]
    rewritten = [files[i] for i in rng.sample([i for i in range(len(files)) if i not in gone], len(files) // 10)]
    for path, _, _ in rewritten:
        os.unlink(path)
    jobs = fresh + rewritten
    rng.shuffle(jobs)
    write_interleaved(jobs)
    os.sync()


if __name__ == "__main__":
    main()
