#!/usr/bin/env python3
"""Deterministic data sets for comparing duplicate finders.

a: ~200,000 small files (0-64 KiB), ~30 % in groups of 2-5, many same-size files
   with different content, 5 levels deep.
b: ~40 large files (50-200 MB), half in duplicate pairs, plus same-size files that
   differ from a twin in one byte in the middle (every byte must be read).
c: ~20,000 files of 100 KB-20 MB, a photo and music mix, ~20 % duplicates, ~4 GB.
d: a photo and video library: 2,000 files of 1-50 MB (most 1-2 MB photos, one in twenty a
   video of 5-50 MB), sizes drawn from a few hundred so that most sizes are shared by files of
   other content, a fifth true copies; the files of one camera begin with the same few KiB of
   header. ~4 GB.

Each set is written once; a marker file records the generator version.
"""
import os
import random
import shutil
import sys

VERSION = "3"


def blob(rng, size):
    return rng.randbytes(size)


def leaf_dirs(root, rng, count, depth=5):
    dirs = []
    for i in range(count):
        parts = [f"d{(i >> (3 * level)) % 8}" for level in range(depth - 1, -1, -1)]
        parts[-1] = f"leaf{i}"
        dirs.append(os.path.join(root, *parts))
    rng.shuffle(dirs)
    return dirs


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def gen_a(root):
    rng = random.Random(0xA)
    dirs = leaf_dirs(root, rng, 4000)
    files = []
    target = 200_000
    # shared sizes make size grouping useless for a good part of the set
    common_sizes = [rng.randrange(0, 65537) for _ in range(300)]
    n = 0
    while n < target:
        r = rng.random()
        if r < 0.30 / 3.5:  # a group of 2-5 identical files (mean 3.5)
            copies = rng.randint(2, 5)
            size = int(rng.random() ** 2 * 65536)
            data = blob(rng, size)
            files.extend([data] * copies)
            n += copies
        elif r < 0.55:  # same size as many others, different content
            files.append(blob(rng, rng.choice(common_sizes)))
            n += 1
        else:
            files.append(blob(rng, int(rng.random() ** 2 * 65536)))
            n += 1
    order = list(range(len(files)))
    rng.shuffle(order)
    for i, idx in enumerate(order):
        write(os.path.join(dirs[i % len(dirs)], f"f{i}.bin"), files[idx])


def gen_b(root):
    rng = random.Random(0xB)
    i = 0
    for _ in range(10):  # 10 duplicate pairs
        size = rng.randrange(50, 200) * 1_000_000
        data = blob(rng, size)
        for _ in range(2):
            write(os.path.join(root, f"pair{i:02d}.bin"), data)
            i += 1
    for _ in range(10):  # 10 near-twins: same size, one byte differs in the middle
        size = rng.randrange(50, 200) * 1_000_000
        data = bytearray(blob(rng, size))
        write(os.path.join(root, f"twin{i:02d}a.bin"), data)
        data[size // 2] ^= 0xFF
        write(os.path.join(root, f"twin{i:02d}b.bin"), data)
        i += 1


def gen_c(root):
    rng = random.Random(0xC)
    originals = []
    for i in range(16_000):
        size = rng.randrange(100_000, 160_000)  # photos and thumbnails
        originals.append(("Photos", f"IMG_{i:05d}.jpg", size))
    for i in range(150):
        size = rng.randrange(1_000_000, 20_000_000)  # music and raw files
        ext = "flac" if i % 2 else "mp3"
        originals.append(("Music", f"track{i:03d}.{ext}", size))
    n_dupes = 4_000  # ~20 % of 20,000
    picks = [rng.randrange(len(originals)) for _ in range(n_dupes)]
    written = {}
    for idx, (kind, name, size) in enumerate(originals):
        data = blob(rng, size)
        folder = os.path.join(root, kind, f"{2015 + idx % 10}", f"{idx % 12 + 1:02d}")
        path = os.path.join(folder, name)
        write(path, data)
        written[idx] = path
    for k, idx in enumerate(picks):
        kind, name, _ = originals[idx]
        with open(written[idx], "rb") as f:
            data = f.read()
        write(os.path.join(root, "Backup", f"copy{k % 50:02d}", name), data)


def gen_d(root):
    rng = random.Random(0xD)
    # Camera headers: files of one camera start alike for 1-8 KiB (EXIF, a container's boxes).
    cameras = [blob(rng, rng.randrange(1024, 8192)) for _ in range(6)]
    photo_sizes = [rng.randrange(1_000_000, 2_000_000) for _ in range(200)]
    video_sizes = [int(5_000_000 + 45_000_000 * rng.random() ** 4) for _ in range(20)]
    originals = []
    for i in range(1_600):
        video = i % 20 == 0
        size = rng.choice(video_sizes if video else photo_sizes)
        name = f"VID_{i:05d}.mp4" if video else f"IMG_{i:05d}.jpg"
        originals.append((f"{2012 + i % 12}/{i % 12 + 1:02d}", name, size, rng.randrange(len(cameras))))
    written = []
    for folder, name, size, camera in originals:
        header = cameras[camera][:size]
        path = os.path.join(root, "Library", folder, name)
        write(path, header + blob(rng, size - len(header)))
        written.append(path)
    for k in range(400):  # a fifth of the 2,000 files are copies
        src = written[rng.randrange(len(written))]
        with open(src, "rb") as f:
            data = f.read()
        write(os.path.join(root, "Imported", f"batch{k % 20:02d}", f"{k:04d}_{os.path.basename(src)}"), data)


def main():
    base = sys.argv[1]
    sets = sys.argv[2:] or ["a", "b", "c"]
    gens = {"a": gen_a, "b": gen_b, "c": gen_c, "d": gen_d}
    for name in sets:
        root = os.path.join(base, name)
        marker = os.path.join(base, f".{name}.done")
        if os.path.exists(marker) and open(marker).read() == VERSION:
            continue
        if os.path.exists(root):
            shutil.rmtree(root)
        print(f"generating set {name} in {root}", file=sys.stderr)
        gens[name](root)
        with open(marker, "w") as f:
            f.write(VERSION)


if __name__ == "__main__":
    main()
