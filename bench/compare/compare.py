#!/usr/bin/env python3
"""Times pairwick-cli against established duplicate finders on the generated sets.

Warm page cache, runs alternate between tools, medians of N rounds. Every tool's
groups are checked against ours; known differences by design are normalised:
jdupes, rmlint and rdfind leave empty files out of their duplicate sets.
"""
import argparse
import datetime
import json
import os
import platform
import re
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from write_section import write_section  # noqa: E402

TOOLS_IGNORING_EMPTY = {"jdupes", "rmlint", "rdfind"}


# With --pin CORES every tool runs under `taskset -c CORES`.
PIN = []


def timed(cmd, stdout_path):
    """Runs cmd under GNU time; returns (elapsed, user, sys, peak KiB, bytes read from the disk).
    The bytes are the rusage block inputs (512 bytes each), the same counter as read_bytes in
    /proc/PID/io: what reached the block layer, so 0 on a warm page cache."""
    with tempfile.NamedTemporaryFile("r", suffix=".time") as tf, open(stdout_path, "wb") as out:
        full = ["/usr/bin/time", "-f", "%e %U %S %M %I", "-o", tf.name] + PIN + cmd
        proc = subprocess.run(full, stdout=out, stderr=subprocess.DEVNULL)
        if proc.returncode not in (0, 1):
            raise RuntimeError(f"{cmd[0]} exited {proc.returncode}")
        e, u, s, m, i = tf.read().split()[-5:]
        return float(e), float(u), float(s), int(m), int(i) * 512


# Another build of pairwick-cli timed in the same rounds (--cli-before): a change's before and after
# side by side, alternating, under the same load.
BEFORE = "pairwick-before"


def commands(tool, root, out, cli, cli_before=None):
    if tool == "pairwick":
        return [cli, "--json", root]
    if tool == BEFORE:
        return [cli_before, "--json", root]
    if tool == "jdupes":
        return ["jdupes", "-r", "-q", root]
    if tool == "fdupes":
        return ["fdupes", "-r", "-q", root]
    if tool == "rmlint":
        return ["rmlint", "-T", "df", "-o", f"fdupes:{out}.groups", "-o", "summary:/dev/null", root]
    if tool == "rdfind":
        return ["rdfind", "-dryrun", "true", "-makeresultsfile", "true", "-outputname", f"{out}.groups", root]
    raise ValueError(tool)


def blank_line_groups(text):
    groups, cur = [], []
    for line in text.splitlines():
        if line.strip():
            cur.append(line)
        elif cur:
            groups.append(cur)
            cur = []
    if cur:
        groups.append(cur)
    return groups


def read_groups(tool, out):
    if tool in ("pairwick", BEFORE):
        result = json.load(open(out))
        return [[f["path"] for f in g["files"]] for g in result["duplicateGroups"]]
    if tool in ("jdupes", "fdupes"):
        return blank_line_groups(open(out, errors="surrogateescape").read())
    if tool == "rmlint":
        return blank_line_groups(open(f"{out}.groups", errors="surrogateescape").read())
    if tool == "rdfind":
        by_id = {}
        for line in open(f"{out}.groups", errors="surrogateescape"):
            if line.startswith("#") or not line.strip():
                continue
            parts = line.rstrip("\n").split(" ", 7)
            by_id.setdefault(abs(int(parts[1])), []).append(parts[7])
        return list(by_id.values())
    raise ValueError(tool)


def normalise(groups, sizes_zero):
    return {frozenset(g) for g in groups if not (frozenset(g) <= sizes_zero)}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--data", required=True)
    ap.add_argument("--cli", required=True)
    ap.add_argument("--sets", default="a,b,c")
    ap.add_argument("--tools", default="pairwick,jdupes,fdupes,rmlint,rdfind")
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--cold", action="store_true", help="also time rounds with the page cache dropped")
    ap.add_argument("--cold-rounds", type=int, default=3, help="with --cold: rounds, tools alternating")
    ap.add_argument("--engine-bench", help="engine_bench, to time the floor: the walk alone plus reading the candidates")
    ap.add_argument("--cli-before", help="another pairwick-cli, timed after pairwick in every round")
    ap.add_argument("--pin", help="run every tool under taskset -c PIN (for example 12,13)")
    ap.add_argument("--report", required=True)
    args = ap.parse_args()
    if args.pin:
        PIN[:] = ["taskset", "-c", args.pin]

    tools = args.tools.split(",")
    if args.cli_before and "pairwick" in tools:
        tools.insert(tools.index("pairwick") + 1, BEFORE)
    work = tempfile.mkdtemp(prefix="pairwick-compare-")
    rows = []
    notes = []
    floors = {}
    for set_name in args.sets.split(","):
        root = os.path.join(args.data, set_name)
        empties = frozenset(
            os.path.join(d, f) for d, _, fs in os.walk(root) for f in fs if os.path.getsize(os.path.join(d, f)) == 0
        )
        nbytes = sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(root) for f in fs)
        nfiles = sum(len(fs) for _, _, fs in os.walk(root))
        times = {t: [] for t in tools}
        cold = {}
        read_bytes = {}
        # warm-up round fills the page cache and checks the groups
        reference = None
        for tool in tools:
            out = os.path.join(work, f"{set_name}-{tool}.out")
            timed(commands(tool, root, out, args.cli, args.cli_before), out)
            groups = normalise(read_groups(tool, out), empties if tool in TOOLS_IGNORING_EMPTY else frozenset())
            if tool == "pairwick":
                reference = groups
                ref_all = groups
            else:
                expected = normalise(ref_all, empties) if tool in TOOLS_IGNORING_EMPTY else ref_all
                if groups != expected:
                    notes.append(f"set {set_name}: {tool} found {len(groups)} groups, pairwick {len(expected)} "
                                 f"({len(groups - expected)} only in {tool}, {len(expected - groups)} only in pairwick)")
                elif tool in TOOLS_IGNORING_EMPTY and empties:
                    notes.append(f"set {set_name}: {tool} leaves the {len(empties)} empty files out by design; "
                                 "otherwise the same groups")
        for _ in range(args.rounds):
            for tool in tools:
                out = os.path.join(work, f"{set_name}-{tool}.out")
                times[tool].append(timed(commands(tool, root, out, args.cli, args.cli_before), out))
        if args.engine_bench:
            # The floor, warm: the walk alone, then the candidates' bytes read the hasher's way with
            # nothing hashed, alternating, median of the same number of rounds.
            parts = {"walk": [], "read": []}
            for _ in range(args.rounds):
                for part in parts:
                    out = subprocess.run([args.engine_bench, part, root], capture_output=True, text=True, check=True).stdout
                    parts[part].append(float(re.search(r"seconds=([0-9.]+)", out).group(1)))
            floors[set_name] = {part: statistics.median(times) for part, times in parts.items()}
        if args.cold:
            # One cold run moves by half or more with what the disk's host has cached, so the median
            # of a few, the tools alternating.
            cold_times = {tool: [] for tool in tools}
            cold_read = {tool: [] for tool in tools}
            for _ in range(args.cold_rounds):
                for tool in tools:
                    subprocess.run(["sync"])
                    with open("/proc/sys/vm/drop_caches", "w") as f:
                        f.write("3\n")
                    out = os.path.join(work, f"{set_name}-{tool}.out")
                    run = timed(commands(tool, root, out, args.cli, args.cli_before), out)
                    cold_times[tool].append(run[0])
                    cold_read[tool].append(run[4])
            cold = {tool: statistics.median(t) for tool, t in cold_times.items()}
            read_bytes = {tool: statistics.median(b) for tool, b in cold_read.items()}
        ours = statistics.median(t[0] for t in times["pairwick"]) if "pairwick" in times else None
        for tool in tools:
            runs = times[tool]
            med = lambda i: statistics.median(r[i] for r in runs)
            rows.append({
                "set": set_name, "files": nfiles, "bytes": nbytes, "tool": tool,
                "elapsed": med(0), "user": med(1), "sys": med(2), "peak_kib": max(r[3] for r in runs),
                "ratio": (ours / med(0)) if ours else None, "cold": cold.get(tool),
                "read": read_bytes.get(tool),
            })
        print(f"set {set_name} done", file=sys.stderr)

    write_report(args, rows, notes, floors)


# pairwick ÷ jdupes, wall: at most these, warm and cold. Set a's are the goals of the io_uring and
# walk work; b's and c's are the figures from before it, not to be lost.
WALL_GOALS = {"a": (0.4, 0.7), "b": (0.83, 0.86), "c": (0.66, 0.92), "d": (None, 0.5)}


def target_lines(rows, floors):
    """The speed and memory targets, each with its figure from this run."""
    by = {(r["set"], r["tool"]): r for r in rows}
    peers = ["jdupes", "fdupes", "rmlint", "rdfind"]
    out = []

    def line(what, value, goal, ok):
        out.append(f"| {what} | {value} | {goal} | {'met' if ok else 'missed'} |")

    for set_name in sorted({r["set"] for r in rows}):
        ours = by.get((set_name, "pairwick"))
        jd = by.get((set_name, "jdupes"))
        if not ours or not jd:
            continue
        warm_goal, cold_goal = WALL_GOALS.get(set_name, (0.8, 1.0))
        wall = ours["elapsed"] / jd["elapsed"]
        jd_cpu = jd["user"] + jd["sys"]
        cpu = (ours["user"] + ours["sys"]) / jd_cpu if jd_cpu >= 0.05 else float("nan")
        if warm_goal is None:
            out.append(f"| set {set_name}: pairwick ÷ jdupes, wall | {wall:.2f} | (reference) | |")
        else:
            line(f"set {set_name}: pairwick ÷ jdupes, wall", f"{wall:.2f}", f"≤ {warm_goal}", wall <= warm_goal)
        if ours["cold"] and jd["cold"]:
            cold = ours["cold"] / jd["cold"]
            line(f"set {set_name}: pairwick ÷ jdupes, cold", f"{cold:.2f}", f"≤ {cold_goal}", cold <= cold_goal)
        out.append(f"| set {set_name}: pairwick ÷ jdupes, CPU time (user + sys) | {cpu:.2f} | (reference) | |")
        before = by.get((set_name, BEFORE))
        if before:
            warm = ours["elapsed"] / before["elapsed"]
            line(f"set {set_name}: pairwick ÷ build before, wall", f"{warm:.2f}", "≤ 1.0", warm <= 1.0)
            if ours["cold"] and before["cold"]:
                cold = ours["cold"] / before["cold"]
                line(f"set {set_name}: pairwick ÷ build before, cold", f"{cold:.2f}", "≤ 1.0", cold <= 1.0)
            if set_name == "d" and ours["read"] is not None and before["read"]:
                share = ours["read"] / before["read"]
                line("set d: bytes pairwick reads ÷ those the build before reads, cold", f"{share:.2f}", "≤ 0.2",
                     share <= 0.2)
        if set_name in floors:
            floor = floors[set_name]["walk"] + floors[set_name]["read"]
            ratio = ours["elapsed"] / floor
            # A goal for the small files of set a only: with few large files the hashing itself, which
            # the floor leaves out, is most of the time.
            if set_name == "a":
                line(f"set {set_name}: pairwick ÷ floor, wall", f"{ratio:.2f}", "≤ 1.5", ratio <= 1.5)
            else:
                out.append(f"| set {set_name}: pairwick ÷ floor, wall | {ratio:.2f} | (reference) | |")
        if set_name == "b":
            for peer in ("fdupes", "rdfind"):
                if (set_name, peer) in by:
                    speedup = by[(set_name, peer)]["elapsed"] / ours["elapsed"]
                    line(f"set b: {peer} ÷ pairwick, wall", f"{speedup:.1f}×", "≥ 5×", speedup >= 5)
        else:
            lowest = min((by[(set_name, p)]["peak_kib"] for p in peers if (set_name, p) in by), default=None)
            if lowest:
                mem = ours["peak_kib"] / lowest
                line(f"set {set_name}: pairwick peak memory ÷ lowest peer's", f"{mem:.2f}", "≤ 1.5", mem <= 1.5)
    return out


def write_report(args, rows, notes, floors):
    cpu = "unknown"
    for line in open("/proc/cpuinfo"):
        if line.startswith("model name"):
            cpu = line.split(":", 1)[1].strip()
            break
    versions = {}
    for tool, cmd in [("jdupes", ["jdupes", "-v"]), ("fdupes", ["fdupes", "-v"]), ("rmlint", ["rmlint", "--version"]),
                      ("rdfind", ["rdfind", "-v"]), ("pairwick", [args.cli, "--version"])] + (
                         [(BEFORE, [args.cli_before, "--version"])] if args.cli_before else []):
        try:
            p = subprocess.run(cmd, capture_output=True, text=True)
            text = (p.stdout + p.stderr).strip().splitlines()
            versions[tool] = re.sub(r"\s+", " ", text[0]) if text else "?"
        except OSError:
            versions[tool] = "not installed"
    load = open("/proc/loadavg").read().split()[:3]
    lines = [
        SECTION,
        "",
        f"Measured {datetime.date.today()} on {os.cpu_count()} × {cpu}, "
        f"{round(os.sysconf('SC_PAGE_SIZE') * os.sysconf('SC_PHYS_PAGES') / 2**30)} GiB, {platform.system()} "
        f"{platform.release()}; load average at the end {' '.join(load)}. Warm page cache (one untimed round "
        f"first), runs alternating between tools, median of {args.rounds} rounds; peak memory is the largest "
        "maximum resident set size seen. Ratio = pairwick's median wall time ÷ the tool's (below 1: pairwick is "
        "faster). The machine is shared, so wall times move with the neighbours' load; user and sys are CPU "
        "seconds and do not.",
        "",
        f"Command: `{os.environ.get('PAIRWICK_COMPARE_COMMAND', 'bash bench/compare/run.sh')}` "
        "(options: `--sets a,b,c,d`, `--rounds N`, `--tools ...`, `--cold`, `--cold-rounds N`, `--floor`, "
        "`--cli-before PATH`, `--pin CORES`)" + (f"; every tool pinned with `taskset -c {args.pin}`." if args.pin else "."),
        "",
        "Versions: " + "; ".join(f"{k}: {v}" for k, v in versions.items()),
        "",
        "| set | files | data | tool | wall (s) | user (s) | sys (s) | peak RSS (MiB) | pairwick ÷ tool |"
        + (f" cold, median of {args.cold_rounds} (s) | read from disk, cold (GB) |" if args.cold else ""),
        "|---|---:|---:|---|---:|---:|---:|---:|---:|" + ("---:|---:|" if args.cold else ""),
    ]
    for r in rows:
        ratio = f"{r['ratio']:.2f}" if r["ratio"] else ""
        cold = (f" {r['cold']:.2f} | {r['read'] / 1e9:.2f} |" if args.cold and r["cold"] is not None
                else (" | |" if args.cold else ""))
        lines.append(f"| {r['set']} | {r['files']:,} | {r['bytes'] / 1e9:.2f} GB | {r['tool']} | {r['elapsed']:.2f} | "
                     f"{r['user']:.2f} | {r['sys']:.2f} | {r['peak_kib'] / 1024:.1f} | {ratio} |{cold}")
    lines.append("")
    if notes:
        lines.append("Groups found, against pairwick's:")
        lines.append("")
        lines.extend(f"- {n}" for n in notes)
    else:
        lines.append("Every tool found the same groups.")
    if floors:
        ours = {r["set"]: r["elapsed"] for r in rows if r["tool"] == "pairwick"}
        lines += ["", "The floor, warm: `engine_bench walk SET` (the walk alone) and `engine_bench read SET` (every "
                  "candidate's bytes read in the hasher's order with the hasher's reads, nothing hashed), "
                  f"alternating, median of {args.rounds} each; pairwick's wall time from the table above.", "",
                  "| set | walk (s) | read (s) | floor (s) | pairwick (s) | pairwick ÷ floor |",
                  "|---|---:|---:|---:|---:|---:|"]
        for set_name, floor in floors.items():
            total = floor["walk"] + floor["read"]
            mine = ours.get(set_name)
            lines.append(f"| {set_name} | {floor['walk']:.2f} | {floor['read']:.2f} | {total:.2f} | "
                         + (f"{mine:.2f} | {mine / total:.2f} |" if mine else "| |"))
    lines += ["", "| target | this run | goal | |", "|---|---:|---|---|"] + target_lines(rows, floors)
    lines.append("")
    write_section(args.report, "\n".join(lines))
    print("\n".join(lines))


SECTION = "## Comparison with other duplicate finders"


if __name__ == "__main__":
    main()
