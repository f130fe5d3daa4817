#!/usr/bin/env python3
"""The walk against find, side by side: `engine_bench walk` of one or more builds and
`find DIR -type f -printf '%s\\n'`, alternating, warm, and a Markdown table of medians.

  walk_find.py [--runs N] [--target X] --build NAME=ENGINE_BENCH... [LABEL=]DIR...

Pin it with taskset (the children inherit the cores). The last build named is the one whose
ratio to find is set against the target; context switches are the median per run.
"""
import argparse
import os
import statistics
import subprocess


def run(cmd):
    """Wall seconds, CPU seconds and context switches of one run of cmd."""
    start = os.times().elapsed
    proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    if status != 0:
        raise SystemExit(f"{cmd} failed")
    return os.times().elapsed - start, usage.ru_utime + usage.ru_stime, usage.ru_nvcsw + usage.ru_nivcsw


def files_found(tool, root):
    out = subprocess.run([tool, "walk", root], check=True, capture_output=True, text=True).stdout
    return int(dict(field.split("=") for field in out.split())["files"])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--target", type=float, default=1.3)
    parser.add_argument("--build", action="append", required=True)
    parser.add_argument("roots", nargs="+")
    options = parser.parse_args()
    builds = [arg.split("=", 1) for arg in options.build]
    roots = [arg.split("=", 1) if "=" in arg else [arg, arg] for arg in options.roots]
    last = builds[-1][0]

    names = ["find"] + [name for name, _ in builds]
    print(f"Median of {options.runs} alternating runs, warm, on {len(os.sched_getaffinity(0))} cores.\n")
    print("| tree | files | " + " | ".join(f"{n} (s)" for n in names) + " | "
          + " | ".join(f"{n} ÷ find" for n, _ in builds) + " | target | "
          + " | ".join(f"{n} context switches" for n in names) + " |")
    print("|---|---:|" + "---:|" * (len(names) + len(builds)) + "---|" + "---:|" * len(names))
    for label, root in roots:
        commands = {"find": ["find", root, "-type", "f", "-printf", "%s\n"]}
        commands.update({name: [tool, "walk", root] for name, tool in builds})
        for cmd in commands.values():
            run(cmd)  # warm the caches
        results = {name: [] for name in commands}
        for _ in range(options.runs):
            for name, cmd in commands.items():
                results[name].append(run(cmd))
        wall = {name: statistics.median(r[0] for r in runs) for name, runs in results.items()}
        switches = {name: statistics.median(r[2] for r in runs) for name, runs in results.items()}
        met = "met" if wall[last] / wall["find"] <= options.target else "missed"
        print(f"| {label} | {files_found(builds[-1][1], root):,} | " + " | ".join(f"{wall[n]:.3f}" for n in names)
              + " | " + " | ".join(f"{wall[n] / wall['find']:.2f}x" for n, _ in builds)
              + f" | ≤ {options.target}x, {met} | " + " | ".join(f"{switches[n]:,.0f}" for n in names) + " |")


if __name__ == "__main__":
    main()
