#!/usr/bin/env python3
"""Application recording, whole system: the recorder and its encoders against
parec --monitor-stream | ffmpeg libmp3lame 128k per application, each in a run
of its own so that the audio server's CPU over the run is that pipeline's.

Inside a services run (bench/apprecord_system.sh starts one on each server).
Runs interleave (Earmark with one application, the anchor with one, Earmark
with APPS), RUNS of each; prints min/median/max, Earmark against the anchor,
and APPS applications against one.
  apprecord_system.py [--runs N] [--seconds S] [--apps N] CHAIN_PROGRAM
"""
import argparse
import os
import re
import statistics
import subprocess

from proc_figures import server_pids

FIGURES = re.compile(r"^figures: (.*)$", re.M)


def run(program, mode, apps, seconds):
    servers = ",".join(str(p) for p in server_pids())
    out = subprocess.run([program, "system", mode, str(apps), str(seconds), servers],
                         capture_output=True, text=True, timeout=seconds + 180)
    found = FIGURES.search(out.stdout)
    if out.returncode != 0 or not found:
        raise SystemExit(f"{mode} {apps}: failed ({out.returncode})\n{out.stdout}{out.stderr}")
    words = found.group(1).split()
    f = {k: float(v) for k, v in zip(words[::2], words[1::2])}
    return {"CPU s": f["cpu"], "server CPU s": f["server"], "CPU with server s": f["cpu"] + f["server"],
            "wake-ups/s": f["wakeups"], "with server wake-ups/s": f["wakeups"] + f["server_wakeups"],
            "delay p99 ms": f["p99"]}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--apps", type=int, default=4)
    parser.add_argument("program")
    args = parser.parse_args()
    names = [("earmark", 1), ("anchor", 1), ("earmark", args.apps)]
    results = {n: [] for n in names}
    for r in range(args.runs):
        for mode, apps in names:
            print(f"run {r + 1}: {mode}, {apps} application(s)", flush=True)
            results[(mode, apps)].append(run(args.program, mode, apps, args.seconds))
    medians = {}
    for name in names:
        print(f"{name[0]}, {name[1]} application(s)")
        medians[name] = {}
        for key in results[name][0]:
            values = sorted(r[key] for r in results[name])
            medians[name][key] = statistics.median(values)
            print(f"  {key:24} min {values[0]:9.3f}  median {medians[name][key]:9.3f}"
                  f"  max {values[-1]:9.3f}")

    def ratio(a, b, key):
        return medians[a][key] / medians[b][key] if medians[b][key] else float("inf")

    one, anchor, many = names
    for key in ("CPU s", "CPU with server s", "wake-ups/s", "with server wake-ups/s"):
        print(f"ratio earmark / anchor {key:24} {ratio(one, anchor, key):.2f}")
    for key in ("CPU s", "CPU with server s", "wake-ups/s"):
        print(f"ratio {args.apps} / 1 application(s) {key:18} {ratio(many, one, key):.2f}")
    worst = max(r["delay p99 ms"] for n in (one, many) for r in results[n])
    print(f"delay p99 of the worst run: {worst:.0f} ms")


if __name__ == "__main__":
    main()
