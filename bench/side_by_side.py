#!/usr/bin/env python3
"""CPU and wake-ups of shell commands run in turn, read from /proc.

Each COMMAND runs in a session of its own (sh -c); after SETTLE seconds its
session's processes are measured for SECONDS: their CPU, the context switches
of all their threads (each is a wake-up) and the audio server's CPU over the
same time; then the session is ended. Runs interleave (A B A B ...), RUNS of
each; prints min/median/max and, for two commands, the ratio of the medians.
  side_by_side.py [--runs N] [--seconds S] [--settle S] [--threads] NAME=COMMAND...
"""
import argparse
import os
import signal
import subprocess
import time

from proc_figures import Sample, print_summary, server_pids, session_pids


def measure(command, seconds, settle, verbose):
    proc = subprocess.Popen(["sh", "-c", command], start_new_session=True,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(settle)
        pids, servers = session_pids(proc.pid), server_pids()
        ours0, server0 = Sample(pids), Sample(servers)
        time.sleep(seconds)
        ours1, server1 = Sample(pids), Sample(servers)
        if proc.poll() is not None:
            raise SystemExit(f"{command}: ended during the measurement")
    finally:
        try:
            os.killpg(proc.pid, signal.SIGINT)
            proc.wait(10)
        except (ProcessLookupError, subprocess.TimeoutExpired):
            pass
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        proc.wait()
    if verbose:
        for name, rate in ours1.busiest_threads(ours0, seconds):
            print(f"    {name:40} {rate:7.2f} wake-ups/s")
    cpu, wakeups = ours1.since(ours0)
    server_cpu, _ = server1.since(server0)
    return {"CPU s": cpu, "wake-ups/s": wakeups / seconds, "server CPU s": server_cpu,
            "CPU with server s": cpu + server_cpu}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--settle", type=float, default=3)
    parser.add_argument("--threads", action="store_true", help="print the busiest threads")
    parser.add_argument("commands", nargs="+", help="NAME=COMMAND")
    args = parser.parse_args()
    commands = dict(c.split("=", 1) for c in args.commands)
    results = {name: [] for name in commands}
    for run in range(args.runs):
        for name, command in commands.items():
            print(f"run {run + 1}: {name}", flush=True)
            results[name].append(measure(command, args.seconds, args.settle, args.threads))
    print_summary(results, list(commands))


if __name__ == "__main__":
    main()
