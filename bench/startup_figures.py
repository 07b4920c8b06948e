#!/usr/bin/env python3
"""Time from exec to the main window mapped, and the RSS once mapped.

Inside a services run with a display (bench/startup.sh starts one). An X
watcher on the root window (xev, substructure events) reports each top-level
map as it happens; the first map of a window whose _NET_WM_PID is the started
program's is its window. RSS is read at that moment and SETTLE seconds later.
Runs interleave, RUNS of each (after a first round that only warms the
caches); the first PROGRAM is the anchor and every other is printed as a
ratio of it.
  startup_figures.py [--runs N] [--settle S] ANCHOR PROGRAM...
"""
import argparse
import os
import queue
import re
import subprocess
import threading
import time

from proc_figures import end_program, print_summary, private_copy

# xev prints an event over several lines; this one ends its map event.
MAP = re.compile(r"^\s+event 0x[0-9a-f]+, window (0x[0-9a-f]+), override NO")


def rss_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0


def window_pid(window):
    r = subprocess.run(["xprop", "-id", window, "_NET_WM_PID"], capture_output=True, text=True)
    found = re.search(r"= (\d+)", r.stdout)
    return int(found.group(1)) if found else None


def measure(program, settle, timeout=30):
    # xev writes to a pipe in blocks unless told to write lines.
    watcher = subprocess.Popen(["stdbuf", "-oL", "xev", "-root", "-event", "substructure"], text=True,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, bufsize=1)
    try:
        time.sleep(0.3)  # the watcher has selected its events
        start = time.monotonic()
        proc = subprocess.Popen([program], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            return watch(watcher, proc, start, settle, timeout)
        finally:
            end_program(proc)
    finally:
        watcher.kill()
        watcher.wait()


def watch(watcher, proc, start, settle, timeout):
    lines = queue.Queue()
    threading.Thread(target=lambda: [lines.put(l) for l in watcher.stdout], daemon=True).start()
    until = start + timeout
    while time.monotonic() < until:
        try:
            line = lines.get(timeout=max(0.0, until - time.monotonic()))
        except queue.Empty:
            break
        mapped = time.monotonic()
        found = MAP.search(line)
        if not found or window_pid(found.group(1)) != proc.pid:
            continue
        at_map = rss_mb(proc.pid)
        time.sleep(settle)
        if proc.poll() is not None:
            raise SystemExit(f"{proc.args[0]}: ended after mapping its window")
        return {"ms to mapped": (mapped - start) * 1000, "RSS MB mapped": at_map,
                f"RSS MB +{settle:g}s": rss_mb(proc.pid)}
    raise SystemExit(f"{proc.args[0]}: no window within {timeout} s "
                     "(is another copy asking about this one?)")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--settle", type=float, default=2)
    parser.add_argument("programs", nargs="+")
    args = parser.parse_args()
    copies = [private_copy(p, "startup-bench") for p in args.programs]
    try:
        results = {p: [] for p in args.programs}
        for _ in range(args.runs + 1):  # the first round only warms the caches
            for program, copy in zip(args.programs, copies):
                results[program].append(measure(copy, args.settle))
        # The anchor is printed last and every other is measured against it.
        names = args.programs[1:] + args.programs[:1]
        print_summary({p: runs[1:] for p, runs in results.items()}, names)
    finally:
        for copy in copies:
            os.unlink(copy)


if __name__ == "__main__":
    main()
