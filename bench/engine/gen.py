#!/usr/bin/env python3
"""Generates the engine benchmark trees, deterministically (fixed seeds), once.

  small  100,000 files of 0-16 KiB in 1,000 folders three levels deep, a third of them copies
  large  4 files of 512 MiB
  media  a photo and music library (1-6 MB photos, 3-9 MB tracks) with a partial backup copy
  flat   1,000,000 empty files in one folder

Contents are slices of one seeded 64 MiB pool, each file starting with its own index so that
only deliberate copies are equal. A tree is regenerated only when its marker is missing.
"""
import os
import random
import sys

GENERATION = "1"
POOL_SIZE = 64 << 20


def pool():
    rng = random.Random(20261216)
    return b"".join(rng.randbytes(1 << 20) for _ in range(POOL_SIZE >> 20))


def content(data, rng, index, size):
    header = f"pairwick bench file {index}\n".encode()
    if size <= len(header):
        return header[:size]
    out = bytearray(header)
    while len(out) < size:
        take = min(size - len(out), 4 << 20)
        at = rng.randrange(0, POOL_SIZE - take)
        out += data[at:at + take]
    return bytes(out)


def write(path, payload):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(payload)


def small(root, data):
    rng = random.Random(1)
    written = []
    index = 0
    for a in range(10):
        for b in range(10):
            for c in range(10):
                folder = os.path.join(root, f"d{a}", f"e{b}", f"f{c}")
                for n in range(100):
                    path = os.path.join(folder, f"file{n:03}.dat")
                    if written and rng.random() < 0.33:
                        with open(rng.choice(written), "rb") as f:
                            write(path, f.read())
                    else:
                        write(path, content(data, rng, index, rng.randrange(0, 16 << 10)))
                        written.append(path)
                    index += 1


def large(root, data):
    rng = random.Random(2)
    for n in range(4):
        path = os.path.join(root, f"big{n}.bin")
        os.makedirs(root, exist_ok=True)
        with open(path, "wb") as f:
            f.write(f"pairwick bench big file {n}\n".encode())
            for _ in range(512 // 4):
                at = rng.randrange(0, POOL_SIZE - (4 << 20))
                f.write(data[at:at + (4 << 20)])


def media(root, data):
    rng = random.Random(3)
    originals = []
    index = 0
    for n in range(300):
        year, month = 2015 + n // 60, 1 + (n // 5) % 12
        path = os.path.join(root, "Photos", str(year), f"{month:02}", f"IMG_{n:04}.jpg")
        write(path, content(data, rng, index, rng.randrange(1 << 20, 6 << 20)))
        originals.append(path)
        index += 1
    for n in range(100):
        path = os.path.join(root, "Music", f"Artist {n // 20}", f"Album {n // 10}", f"{n % 10 + 1:02} Track.mp3")
        write(path, content(data, rng, index, rng.randrange(3 << 20, 9 << 20)))
        originals.append(path)
        index += 1
    for path in rng.sample(originals, 60):
        copy = os.path.join(root, "Backup", os.path.relpath(path, root))
        with open(path, "rb") as f:
            write(copy, f.read())


def flat(root, _data):
    os.makedirs(root, exist_ok=True)
    for n in range(1_000_000):
        os.close(os.open(os.path.join(root, f"e{n:07}"), os.O_WRONLY | os.O_CREAT, 0o644))


def main():
    base = sys.argv[1]
    wanted = sys.argv[2:] or ["small", "large", "media", "flat"]
    data = None
    for name in wanted:
        root = os.path.join(base, name)
        marker = os.path.join(base, f".{name}.generated")
        if os.path.exists(marker) and open(marker).read() == GENERATION:
            continue
        print(f"generating {root}", file=sys.stderr, flush=True)
        if os.path.exists(root):
            os.system(f"rm -rf '{root}'")
        data = data or pool()
        globals()[name](root, data)
        with open(marker, "w") as f:
            f.write(GENERATION)


if __name__ == "__main__":
    main()
