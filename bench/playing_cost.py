#!/usr/bin/env python3
"""What playing costs once it plays: CPU time per minute of audio and memory, in alternating rounds.

Run through bench/playing_cost.sh, which builds the programs, makes the clip and the stores and
starts an X server. In each round every subject is launched once, in an order shuffled anew:

  tundrex-full    Tundrex on X with 32,766 clips remembered (the clip played is not among them)
  tundrex-empty   the same with an empty store (its memory only)
  floor-libmpv    bench/floor_libmpv: the engine alone, with the same options and clip
  baseline-full, baseline-empty   another build's Tundrex, the same way (with --baseline)

Every launch plays the clip from its start with the engine options Tundrex sets, the null audio
output (it keeps time as a sound card does) and an IPC server, on both sides alike. Once the
engine reports a position (polled through the IPC server, which is then left quiet), the launch
settles for --settle seconds; then the memory is read (PSS from /proc/PID/smaps_rollup), then the
CPU time (the time on a CPU of every thread, /proc/PID/task/*/schedstat) and the position, and
again after --seconds of playing. The CPU time is scaled to a minute of the audio that played
meanwhile. Each comparison is the median of its per-round ratios with their interquartile range
(the noise rule of bench/README.md). The data folder is made anew before each launch, and the
player is killed, so that it writes nothing into the next one.
"""
import argparse
import json
import os
import random
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import time

TIMEOUT = 15.0


def cpu_seconds(pid):
    """Time on a CPU of every thread of the process, in nanoseconds' resolution, and its threads.

    /proc/PID/stat counts in clock ticks (10 ms), too coarse for the few tenths of a second that
    a launch's playing takes; each thread's schedstat counts nanoseconds but is gone when the
    thread ends, so the caller checks that the same threads lived at both readings."""
    total, threads = 0, set()
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, tid)) as stat:
                total += int(stat.read().split()[0])
            threads.add(tid)
        except FileNotFoundError:
            pass  # it ended meanwhile
    return total / 1e9, threads


def pss_kib(pid):
    with open("/proc/%d/smaps_rollup" % pid) as rollup:
        for line in rollup:
            if line.startswith("Pss:"):
                return int(line.split()[1])
    raise RuntimeError("no Pss in smaps_rollup")


class Ipc:
    """A client of the engine's JSON IPC server that asks for the position."""

    def __init__(self, path, process):
        self.connection = socket.socket(socket.AF_UNIX)
        deadline = time.monotonic() + TIMEOUT
        while True:
            try:
                self.connection.connect(path)
                break
            except OSError:
                if process.poll() is not None or time.monotonic() > deadline:
                    raise RuntimeError("no IPC server")
                time.sleep(0.005)
        self.connection.settimeout(TIMEOUT)
        self.buffer = b""
        self.request = 0

    def position(self):
        self.request += 1
        self.connection.sendall(b'{"command":["get_property","time-pos"],"request_id":%d}\n' %
                                self.request)
        while True:
            while b"\n" not in self.buffer:
                data = self.connection.recv(65536)
                if not data:
                    raise RuntimeError("the IPC server went away")
                self.buffer += data
            line, self.buffer = self.buffer.split(b"\n", 1)
            message = json.loads(line)
            if message.get("request_id") == self.request:
                data = message.get("data")
                return data if isinstance(data, (int, float)) else None

    def close(self):
        self.connection.close()


def launch(subject, args):
    """One launch; returns {"pss_kib": ..., "cpu_per_minute": ...} as the subject measures."""
    for source, target in subject.get("fresh", []):
        shutil.rmtree(target, ignore_errors=True)
        if source:
            shutil.copytree(source, target)
            # On the disk before the launch, so that no writeback of the copy runs meanwhile.
            os.sync()
        else:
            os.makedirs(target, mode=0o700)
    sock = os.path.join(args.work, "ipc.sock")
    if os.path.exists(sock):
        os.unlink(sock)
    command = [part.replace("{ipc}", sock) for part in subject["command"]]
    env = dict(os.environ)
    env.update({k: v.replace("{ipc}", sock) for k, v in subject.get("env", {}).items()})
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, start_new_session=True)
    ipc = None
    try:
        ipc = Ipc(sock, process)
        deadline = time.monotonic() + TIMEOUT
        while (ipc.position() or 0) <= 0:
            if time.monotonic() > deadline:
                raise RuntimeError("%s: no position within %.0f s" % (subject["name"], TIMEOUT))
            time.sleep(0.02)
        time.sleep(args.settle)
        result = {}
        if "pss" in subject["measures"]:
            result["pss_kib"] = pss_kib(process.pid)
        if "cpu" in subject["measures"]:
            (cpu, threads), position = cpu_seconds(process.pid), ipc.position()
            time.sleep(args.seconds)
            (cpu_end, threads_end), position_end = cpu_seconds(process.pid), ipc.position()
            if position is None or position_end is None or position_end <= position:
                raise RuntimeError("%s: the clip did not play on" % subject["name"])
            if not threads <= threads_end:
                raise RuntimeError("%s: a thread ended while it was measured" % subject["name"])
            result["cpu_per_minute"] = (cpu_end - cpu) / (position_end - position) * 60
        return result
    finally:
        if ipc:
            ipc.close()
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        process.wait()


def quartiles(values):
    q = statistics.quantiles(values, n=4, method="inclusive")
    return q[0], statistics.median(values), q[2]


def plan(args):
    engine_options = [line.strip() for line in open(args.engine_options)
                      if line.strip() and not line.startswith("ao=")]
    # The measurement's own needs, the same for both: the null output, which plays in real time,
    # and the IPC server.
    watched = ["ao=null", "input-ipc-server={ipc}"]
    subjects = []

    def tundrex(name, store, program, measures):
        folder = os.path.join(args.work, "run-" + name)
        env = {"XDG_DATA_HOME": folder + "/data", "XDG_CONFIG_HOME": folder + "/config",
               "XDG_RUNTIME_DIR": folder + "/runtime", "TMPDIR": folder + "/runtime",
               "TUNDREX_MPV_OPTIONS": ",".join(watched), "QT_QPA_PLATFORM": "xcb",
               "DISPLAY": args.display}
        subjects.append({"name": name, "command": [program, args.clip], "env": env,
                         "fresh": [(os.path.join(args.work, store), folder + "/data"),
                                   (None, folder + "/config"), (None, folder + "/runtime")],
                         "measures": measures})

    tundrex("tundrex-full", "full", args.tundrex, ["cpu", "pss"])
    tundrex("tundrex-empty", "empty", args.tundrex, ["pss"])
    if args.baseline:
        tundrex("baseline-full", "full", args.baseline, ["cpu", "pss"])
        tundrex("baseline-empty", "empty", args.baseline, ["pss"])
    subjects.append({"name": "floor-libmpv", "measures": ["cpu"],
                     "command": [args.floor_libmpv, args.clip, "0"] + engine_options + watched})

    comparisons = [
        ("CPU per minute of audio playing, on X, over the bare libmpv program",
         "tundrex-full:cpu_per_minute", "floor-libmpv:cpu_per_minute", "s",
         "the same clip from its start, engine options and null audio output; Tundrex shows "
         "its window with 32,766 clips remembered", "the floor: no window, no store"),
        ("Memory (PSS) with 32,766 clips remembered over an empty store, on X",
         "tundrex-full:pss_kib", "tundrex-empty:pss_kib", "MiB",
         "the same program, clip and display, read after the same time of playing", "neither"),
    ]
    if args.baseline:
        comparisons += [
            ("The baseline: CPU per minute of audio over the bare libmpv program",
             "baseline-full:cpu_per_minute", "floor-libmpv:cpu_per_minute", "s",
             "as the first row", "as the first row"),
            ("The baseline: memory (PSS), full store over empty",
             "baseline-full:pss_kib", "baseline-empty:pss_kib", "MiB", "as the second row",
             "neither"),
            ("This build over the baseline: CPU per minute of audio",
             "tundrex-full:cpu_per_minute", "baseline-full:cpu_per_minute", "s",
             "the same files, display and rounds; only the program differs", "neither"),
            ("This build over the baseline: memory (PSS), full store",
             "tundrex-full:pss_kib", "baseline-full:pss_kib", "MiB",
             "the same files, display and rounds; only the program differs", "neither"),
        ]
    return subjects, comparisons


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=40)
    parser.add_argument("--seconds", type=float, default=10, help="playing measured a launch")
    parser.add_argument("--settle", type=float, default=2, help="playing before it is measured")
    parser.add_argument("--work", required=True)
    parser.add_argument("--clip", required=True)
    parser.add_argument("--tundrex", required=True)
    parser.add_argument("--baseline", help="another build's tundrex, launched in the same rounds")
    parser.add_argument("--floor-libmpv", required=True)
    parser.add_argument("--engine-options", required=True, help="a file, NAME=VALUE a line")
    parser.add_argument("--display", required=True)
    parser.add_argument("--markdown", help="a file that receives the table in Markdown")
    args = parser.parse_args()
    if args.rounds < 2:
        parser.error("--rounds: quartiles need at least 2 rounds")
    subjects, comparisons = plan(args)

    order = random.Random(23)
    results = {s["name"]: [] for s in subjects}
    retried = 0
    print("%d subjects, %d rounds (and one round first that is not counted), %.0f s of playing "
          "measured a launch" % (len(subjects), args.rounds, args.seconds), file=sys.stderr)
    for round_number in range(args.rounds + 1):
        shuffled = subjects[:]
        order.shuffle(shuffled)
        for subject in shuffled:
            # A launch that failed (the machine stalled it, a thread ended while it was
            # measured) is tried again, twice at most, and counted.
            for attempt in range(3):
                try:
                    result = launch(subject, args)
                    break
                except RuntimeError as error:
                    if attempt == 2:
                        raise
                    retried += 1
                    print("tried again: %s" % error, file=sys.stderr)
            if round_number > 0:
                results[subject["name"]].append(result)
        if round_number % 5 == 0:
            print("round %d of %d" % (round_number, args.rounds), file=sys.stderr)

    def series(term):
        name, key = term.split(":")
        return [r[key] for r in results[name]]

    def shown(value, unit):
        return "%.3f s" % value if unit == "s" else "%.1f MiB" % (value / 1024)

    lines = ["| Compared | Tundrex | Peer | Tundrex / peer (IQR) | Both sides did | Flatters |",
             "|---|---:|---:|---:|---|---|"]
    for label, mine_term, peer_term, unit, same, flatters in comparisons:
        mine, peer = series(mine_term), series(peer_term)
        low, mid, high = quartiles([a / b for a, b in zip(mine, peer)])
        lines.append("| %s | %s | %s | **%.3f** (%.3f–%.3f) | %s | %s |" % (
            label, shown(statistics.median(mine), unit), shown(statistics.median(peer), unit),
            mid, low, high, same, flatters))
    table = "\n".join(lines) + "\n\nLaunches tried again: %d of %d.\n" % (
        retried, len(subjects) * (args.rounds + 1) + retried)
    print()
    print(table)
    if args.markdown:
        open(args.markdown, "w").write(table)


if __name__ == "__main__":
    try:
        main()
    except RuntimeError as error:
        print("playing_cost: " + str(error), file=sys.stderr)
        sys.exit(1)
