#!/usr/bin/env python3
"""Replays the block requests of a traced run through a model of a 7200 rpm hard disk.

   model.py TRACE DEVICE

TRACE is the text of a tracefs instance that recorded block_rq_issue and block_rq_complete for
one device ("MAJ,MIN", as the events print it). Prints "requests=N bytes=B seconds=S".

The disk: the image's sectors sit at the start of a 1 TB disk. A request that starts where the
head already is (the previous one's end, or a little ahead of it, within what passes under the
head in the time a seek would take) costs its transfer at the sustained rate; any other pays a
seek that grows with the square root of the distance (0.8 ms for the shortest, 16 ms across the
whole disk) plus half a turn of rotational delay (4.17 ms), then the transfer. Like a disk's
command queue, the disk serves the nearest of the requests queued at once, up to 32: a request
counts as queued beside an older one when the traced run issued it before that one completed,
so one thread's reads, each issued after the last came back, stay in their order, while those
of several threads or of one io_uring submission may be reordered.
"""
import math
import re
import sys

SECTOR = 512
DISK_SECTORS = 10**12 // SECTOR
SEEK_MIN = 0.0008
SEEK_FULL = 0.016
HALF_TURN = 60 / 7200 / 2
RATE = 150e6  # bytes per second, sustained
QUEUE = 32

LINE = re.compile(r"\s(\d+\.\d+): (block_rq_issue|block_rq_complete): (\d+,\d+) (\S+) .*?(\d+) \+ (\d+)")


def read_trace(path, device):
    """Read requests in issue order: (issue time, complete time, sector, sectors)."""
    issued = []
    pending = {}  # (sector, sectors) -> indices issued and not yet completed
    for line in open(path, errors="replace"):
        m = LINE.search(line)
        if not m or m.group(3) != device or "R" not in m.group(4):
            continue
        t, event, sector, count = float(m.group(1)), m.group(2), int(m.group(5)), int(m.group(6))
        if count == 0:
            continue
        if event == "block_rq_issue":
            pending.setdefault((sector, count), []).append(len(issued))
            issued.append([t, None, sector, count])
        elif pending.get((sector, count)):
            issued[pending[(sector, count)].pop(0)][1] = t
    for r in issued:
        if r[1] is None:
            r[1] = r[0]
    return issued


def positioning(head, sector):
    """Seconds from the head's position to the start of a request at `sector`."""
    if sector == head:
        return 0.0
    distance = abs(sector - head)
    seek = SEEK_MIN + (SEEK_FULL - SEEK_MIN) * math.sqrt(distance / DISK_SECTORS) + HALF_TURN
    if sector > head:
        # A short way ahead on the same track the head waits for it to pass instead of seeking.
        return min(seek, distance * SECTOR / RATE)
    return seek


def simulate(requests):
    positioned, transferred, _ = simulate_parts(requests)
    return positioned + transferred


def simulate_parts(requests):
    """Seconds positioning, seconds transferring, and the requests that paid a seek."""
    served = [False] * len(requests)
    oldest = 0
    head = 0
    positioned = transferred = 0.0
    seeks = 0
    while oldest < len(requests):
        # The queue: the oldest unserved request and those issued before it completed.
        limit = requests[oldest][1]
        queue = []
        i = oldest
        while i < len(requests) and len(queue) < QUEUE and (i == oldest or requests[i][0] <= limit):
            if not served[i]:
                queue.append(i)
            i += 1
        best = min(queue, key=lambda k: positioning(head, requests[k][2]))
        _, _, sector, count = requests[best]
        wait = positioning(head, sector)
        positioned += wait
        seeks += wait >= HALF_TURN
        transferred += count * SECTOR / RATE
        head = sector + count
        served[best] = True
        while oldest < len(requests) and served[oldest]:
            oldest += 1
    return positioned, transferred, seeks


def main():
    requests = read_trace(sys.argv[1], sys.argv[2])
    seconds = simulate(requests)
    total = sum(r[3] for r in requests) * SECTOR
    print(f"requests={len(requests)} bytes={total} seconds={seconds:.2f}")


if __name__ == "__main__":
    main()
