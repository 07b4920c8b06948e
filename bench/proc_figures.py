"""Figures of running processes read from /proc: CPU seconds, context switches
(each voluntary or involuntary switch is a wake-up), and this services run's
audio server processes; and the starting and ending of a measured program."""
import os
import shutil
import signal
import statistics
import subprocess

TICKS = os.sysconf("SC_CLK_TCK")
SERVERS = ("pulseaudio", "pipewire", "pipewire-pulse", "wireplumber")


def _stat_fields(pid):
    with open(f"/proc/{pid}/stat") as f:
        return f.read().rsplit(")", 1)[1].split()


def cpu_seconds(pid):
    fields = _stat_fields(pid)
    return (int(fields[11]) + int(fields[12])) / TICKS  # utime, stime


def switches(pid):
    """Context switches of all the process's threads: (total, {name/tid: count})."""
    total, per_thread = 0, {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/status") as f:
                status = f.read()
            with open(f"/proc/{pid}/task/{tid}/comm") as f:
                name = f.read().strip()
        except OSError:
            continue  # the thread ended
        n = sum(int(line.split()[1]) for line in status.splitlines()
                if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")))
        total += n
        per_thread[f"{name}/{tid}"] = n
    return total, per_thread


def session_pids(session):
    pids = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if int(_stat_fields(entry)[3]) == session:  # field 6: session
                    pids.append(int(entry))
            except (OSError, IndexError, ValueError):
                pass
    return pids


def server_pids():
    """The audio server processes whose runtime folder is this run's."""
    runtime = os.environ.get("XDG_RUNTIME_DIR", "")
    pids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/comm") as f:
                if f.read().strip() not in SERVERS:
                    continue
            with open(f"/proc/{entry}/environ", "rb") as f:
                if f"XDG_RUNTIME_DIR={runtime}".encode() in f.read().split(b"\0"):
                    pids.append(int(entry))
        except OSError:
            pass
    return pids


class Sample:
    """CPU and switches of a set of processes at one moment."""

    def __init__(self, pids):
        self.cpu, self.threads = {}, {}
        for pid in pids:
            try:
                self.cpu[pid] = cpu_seconds(pid)
                _, threads = switches(pid)
                self.threads.update({f"{pid}:{k}": v for k, v in threads.items()})
            except OSError:
                pass

    def since(self, earlier):
        """CPU seconds and switches from `earlier` to this one, over the processes of both."""
        cpu = sum(v - earlier.cpu.get(p, 0) for p, v in self.cpu.items() if p in earlier.cpu)
        # By thread: a thread started meanwhile counts from 0; one that ended
        # (an idle pool thread expiring) takes its count with it.
        sw = sum(v - earlier.threads.get(k, 0) for k, v in self.threads.items())
        return cpu, sw

    def busiest_threads(self, earlier, seconds, count=8):
        rates = [((v - earlier.threads.get(k, 0)) / seconds, k)
                 for k, v in self.threads.items() if k in earlier.threads]
        return [(k, r) for r, k in sorted(rates, reverse=True)[:count] if r > 0]


def print_summary(results, names):
    """results: {name: [ {figure: value} per run ]}; min/median/max, and the ratio
    of the medians of each name to the last one's."""
    medians = {}
    for name in names:
        runs = results[name]
        print(name)
        medians[name] = {}
        for key in runs[0]:
            values = sorted(r[key] for r in runs)
            medians[name][key] = statistics.median(values)
            print(f"  {key:20} min {values[0]:9.3f}  median {medians[name][key]:9.3f}"
                  f"  max {values[-1]:9.3f}")
    # Each but the last against the last (the anchor, or the earlier build).
    for name in names[:-1]:
        a, b = medians[name], medians[names[-1]]
        for key in a:
            ratio = a[key] / b[key] if b[key] else (float("inf") if a[key] else 1.0)
            label = key if len(names) == 2 else f"{os.path.basename(name)} {key}"
            print(f"ratio {label:20} {ratio:.2f}")


def private_copy(program, tag):
    """The program under a name of its own beside it (it finds its files there):
    Earmark asks about any other copy of the same name or file running as the
    same user, and other copies on a shared machine would ask about this one."""
    copy = os.path.join(os.path.dirname(os.path.abspath(program)), f"{tag}-{os.getpid()}")
    shutil.copy2(program, copy)
    return copy


def end_program(proc):
    """SIGTERM, and SIGKILL after 10 s."""
    proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
