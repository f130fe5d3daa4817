#!/usr/bin/env python3
"""Runs the engine benchmark and prints a Markdown report (see bench/engine/run.sh)."""
import os
import re
import statistics
import subprocess
import sys
import time


def wall(cmd):
    """Wall-clock seconds and CPU seconds (user + system) of one run of cmd."""
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    elapsed = time.perf_counter() - start
    if status != 0:
        raise SystemExit(f"{cmd} failed")
    return elapsed, usage.ru_utime + usage.ru_stime


def engine(tool, mode, root):
    out = subprocess.run([tool, mode, root], check=True, capture_output=True, text=True).stdout
    fields = dict(re.findall(r"(\w+)=([\d.]+)", out))
    return int(fields["files"]), int(fields["bytes"]), float(fields["seconds"]), float(fields["cpu"])


def peak_rss_kib(cmd):
    err = subprocess.run(["/usr/bin/time", "-f", "%M"] + cmd, check=True, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, text=True).stderr
    return int(err.strip().splitlines()[-1])


def openssl_md5_16k(streams=1):
    """MD5 bytes per second over 16384-byte blocks: one stream, or the sum of `streams` processes."""
    cmd = ["openssl", "speed", "-evp", "md5", "-bytes", "16384", "-seconds", "2"]
    if streams > 1:
        cmd += ["-multi", str(streams)]
    out = subprocess.run(cmd, check=True, capture_output=True, text=True).stdout
    line = [l for l in out.splitlines() if l.startswith("md5")][-1]
    return float(line.split()[-1].rstrip("k")) * 1000


def main():
    tool, data, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
    # The cores this process may run on (taskset narrows them), not the machine's.
    cores = len(os.sched_getaffinity(0))
    print(f"Machine: {os.cpu_count()} logical processors, {cores} of them usable here; warm page cache; "
          f"median of {runs} alternating runs.\n")

    print("| Walk (whole process) | files | find (s) | engine (s) | engine / find | files/s (engine) "
          "| find CPU (s) | engine CPU (s) | engine / find, CPU |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|---:|")
    for name in ["small", "media", "flat"]:
        root = os.path.join(data, name)
        if not os.path.isdir(root):
            continue
        find_cmd = ["find", root, "-type", "f", "-printf", "%s\n"]
        ours_cmd = [tool, "walk", root]
        wall(find_cmd), wall(ours_cmd)  # warm the caches
        finds, ours = [], []
        for _ in range(runs):
            finds.append(wall(find_cmd))
            ours.append(wall(ours_cmd))
        files = engine(tool, "walk", root)[0]
        f, o = statistics.median(r[0] for r in finds), statistics.median(r[0] for r in ours)
        fc, oc = statistics.median(r[1] for r in finds), statistics.median(r[1] for r in ours)
        print(f"| {name} | {files:,} | {f:.3f} | {o:.3f} | {o / f:.2f}x | {files / o:,.0f} "
              f"| {fc:.3f} | {oc:.3f} | {oc / fc:.2f}x |")

    # OpenSSL runs alternate with ours, so both see the same load on a shared machine.
    # MB per CPU-second shows the per-core efficiency even when other work shares the machine.
    print("| Hash (hash_files_parallel, every file) | files | bytes | seconds | engine MB/s "
          "| OpenSSL 1 stream MB/s | engine / (OpenSSL x cores) | OpenSSL -multi cores MB/s "
          "| engine MB per CPU-second | engine / OpenSSL, per core |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    for name in ["large", "media", "small"]:
        root = os.path.join(data, name)
        if not os.path.isdir(root):
            continue
        engine(tool, "hash", root)  # warm the page cache
        results, singles, multis = [], [], []
        for _ in range(runs):
            singles.append(openssl_md5_16k())
            results.append(engine(tool, "hash", root))
            if name == "large":
                multis.append(openssl_md5_16k(cores))
        files, size = results[0][0], results[0][1]
        seconds = statistics.median(r[2] for r in results)
        per_cpu = statistics.median(size / r[3] for r in results)
        rate, single = size / seconds, statistics.median(singles)
        multi = f"{statistics.median(multis) / 1e6:,.0f}" if multis else "-"
        print(f"| {name} | {files:,} | {size:,} | {seconds:.3f} | {rate / 1e6:,.0f} | {single / 1e6:,.0f} "
              f"| {rate / (single * cores):.0%} | {multi} | {per_cpu / 1e6:,.0f} | {per_cpu / single:.0%} |")

    print("\n| Peak memory (`/usr/bin/time`, max RSS) | files | peak RSS (KiB) | above empty run (KiB) | bytes/file |")
    print("|---|---:|---:|---:|---:|")
    empty = os.path.join(data, ".empty")
    os.makedirs(empty, exist_ok=True)
    base = peak_rss_kib([tool, "walk", empty])
    for name in ["small", "flat"]:
        root = os.path.join(data, name)
        if not os.path.isdir(root):
            continue
        peak = peak_rss_kib([tool, "walk", root])
        files = engine(tool, "walk", root)[0]
        print(f"| walk {name} | {files:,} | {peak:,} | {peak - base:,} | {(peak - base) * 1024 / files:.0f} |")


if __name__ == "__main__":
    main()
