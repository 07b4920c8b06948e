#!/usr/bin/env python3
"""Wake-ups and CPU of programs left open at rest, read from /proc.

Inside a services run (bench/rest.sh starts one): starts each PROGRAM in turn,
waits for its window, lets it settle, then counts over SECONDS the context
switches of all its threads and its CPU, and the audio server's CPU over the
same time. Runs interleave, RUNS of each; prints min/median/max per program
and, with two, the ratio of the medians.
  rest_wakeups.py [--runs N] [--seconds S] [--settle S] [--threads] PROGRAM [PROGRAM_B]
"""
import argparse
import os
import subprocess
import time

from proc_figures import Sample, end_program, print_summary, private_copy, server_pids

MAIN_WINDOW_TITLE = "^Earmark$"


def wait_window(pid, timeout=20):
    """True once the program's main window is mapped. A copy that finds another
    Earmark running on the machine asks about it first: that is no rest."""
    until = time.monotonic() + timeout
    while time.monotonic() < until:
        r = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid),
                            "--name", MAIN_WINDOW_TITLE], capture_output=True, text=True)
        if r.stdout.strip():
            return True
        time.sleep(0.1)
    return False


def measure(program, seconds, settle, verbose):
    copy = private_copy(program, "rest-bench")
    try:
        return measure_copy(copy, seconds, settle, verbose)
    finally:
        os.unlink(copy)


def measure_copy(program, seconds, settle, verbose):
    proc = subprocess.Popen([program], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        if not wait_window(proc.pid):
            raise SystemExit(f"{program}: no main window (is another Earmark running here?)")
        time.sleep(settle)
        servers = server_pids()
        app0, server0 = Sample([proc.pid]), Sample(servers)
        time.sleep(seconds)
        app1, server1 = Sample([proc.pid]), Sample(servers)
        if proc.poll() is not None:
            raise SystemExit(f"{program}: ended during the measurement")
    finally:
        end_program(proc)
    if verbose:
        for name, rate in app1.busiest_threads(app0, seconds):
            print(f"    {name:36} {rate:7.2f} wake-ups/s")
    cpu, wakeups = app1.since(app0)
    server_cpu, _ = server1.since(server0)
    return {"wake-ups/s": wakeups / seconds, "CPU s/min": cpu * 60 / seconds,
            "server CPU s/min": server_cpu * 60 / seconds}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--seconds", type=float, default=30)
    parser.add_argument("--settle", type=float, default=5)
    parser.add_argument("--threads", action="store_true", help="print each thread's wake-ups")
    parser.add_argument("programs", nargs="+")
    args = parser.parse_args()
    results = {p: [] for p in args.programs}
    for run in range(args.runs):
        for program in args.programs:
            print(f"run {run + 1}: {program}", flush=True)
            results[program].append(measure(program, args.seconds, args.settle, args.threads))
    print_summary(results, args.programs)


if __name__ == "__main__":
    main()
