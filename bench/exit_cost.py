#!/usr/bin/env python3
"""What an exit costs: bytes written to the data folder and the time from SIGTERM to the end.

Run through bench/exit_cost.sh, which builds Tundrex, makes the clip and two data folders (the
clip alone remembered, and the clip among 32,766), each folded as a previous exit and a whole
write leave it (store, index and details written, the journal empty). Every launch starts from
that state, plays the clip from its place for PLAY seconds (seen through the engine's JSON IPC
server), and is sent SIGTERM; the two folders are launched in alternating rounds, in an order
shuffled anew each round, and compared as the median of per-round ratios with their IQR.

Bytes are counted in separate launches under strace (every write-like call on a file of the data
folder, by its return value), so that the tracing slows none of the timed ones.
"""
import argparse
import json
import os
import random
import re
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import time

TIMEOUT = 20.0
WRITES = "write,pwrite64,writev,pwritev,pwritev2,copy_file_range,sendfile"


def restore(state):
    """The folded state back in place, flushed, with no journal."""
    data = os.path.join(state, "data", "Mirabont")
    shutil.rmtree(data, ignore_errors=True)
    shutil.copytree(os.path.join(state, "saved"), data)
    for name in os.listdir(data):
        with open(os.path.join(data, name), "rb+") as copied:
            os.fsync(copied.fileno())


def player_pid(pid):
    """The player itself: the process launched, or its child where strace launched it."""
    if os.path.basename(os.readlink("/proc/%d/exe" % pid)) != "strace":
        return pid
    return int(open("/proc/%d/task/%d/children" % (pid, pid)).read().split()[0])


def play_then_terminate(command, env, sock, target, play):
    """Launches, waits until the clip has played PLAY seconds from its place, sends SIGTERM;
    returns the milliseconds from the signal to the end of the process."""
    if os.path.exists(sock):
        os.unlink(sock)
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        deadline = time.monotonic() + TIMEOUT
        connection = socket.socket(socket.AF_UNIX)
        while True:
            try:
                connection.connect(sock)
                break
            except OSError:
                if process.poll() is not None or time.monotonic() > deadline:
                    raise RuntimeError("the engine's IPC server never came up")
                time.sleep(0.001)
        connection.sendall(b'{"command":["observe_property",1,"time-pos"]}\n')
        connection.settimeout(0.05)
        buffer, started_at = b"", None
        while True:
            if time.monotonic() > deadline:
                raise RuntimeError("the clip did not play %.0f s from its place" % play)
            try:
                data = connection.recv(65536)
            except socket.timeout:
                continue
            if not data:
                raise RuntimeError("the engine closed its IPC server")
            buffer += data
            *lines, buffer = buffer.split(b"\n")
            for line in lines:
                message = json.loads(line)
                value = message.get("data")
                if message.get("name") != "time-pos" or not isinstance(value, (int, float)):
                    continue
                if started_at is None and target - 0.05 <= value <= target + 0.5:
                    started_at = value
                if started_at is not None and value >= started_at + play:
                    connection.close()
                    sent = time.monotonic()
                    os.kill(player_pid(process.pid), signal.SIGTERM)
                    process.wait(timeout=TIMEOUT)
                    return (time.monotonic() - sent) * 1000
    finally:
        if process.poll() is None:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()


def bytes_written(trace, folder):
    """{file name: bytes} written to files in the folder, from an strace -y log."""
    written = {}
    pattern = re.compile(r'^\d+\s+\w+\(\d+<([^>]*)>.*\)\s+=\s+(\d+)')
    prefix = folder.rstrip("/") + "/"
    for line in open(trace, errors="replace"):
        match = pattern.match(line)
        if match and match.group(1).startswith(prefix):
            name = re.sub(r"\.new\.\d+\.[0-9a-f]+$", ".new.*", match.group(1)[len(prefix):])
            written[name] = written.get(name, 0) + int(match.group(2))
    return written


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tundrex", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--clip", required=True)
    parser.add_argument("--target", type=float, required=True)
    parser.add_argument("--play", type=float, default=3.0)
    parser.add_argument("--rounds", type=int, default=40)
    parser.add_argument("--traced", type=int, default=5)
    parser.add_argument("--display", required=True)
    parser.add_argument("--positions", required=True)
    parser.add_argument("--markdown")
    parser.add_argument("--results")
    args = parser.parse_args()

    places = {}

    def launch(state, traced=False, fresh=True):
        folder = os.path.join(args.work, state)
        run = os.path.join(args.work, "run")
        shutil.rmtree(run, ignore_errors=True)
        os.makedirs(run, mode=0o700)
        if fresh:
            restore(folder)
        sock = os.path.join(run, "ipc.sock")
        env = dict(os.environ, XDG_DATA_HOME=folder + "/data", XDG_CONFIG_HOME=folder + "/config",
                   XDG_RUNTIME_DIR=run, TMPDIR=run, QT_QPA_PLATFORM="xcb", DISPLAY=args.display,
                   TUNDREX_MPV_OPTIONS="input-ipc-server=%s,ao=null" % sock)
        command = [args.tundrex, args.clip]
        trace = os.path.join(args.work, "trace")
        if traced:
            command = ["strace", "-f", "-y", "-qq", "-e", "trace=" + WRITES, "-e", "signal=none",
                       "-o", trace] + command
        took = play_then_terminate(command, env, sock, places.get(state, args.target), args.play)
        return bytes_written(trace, folder + "/data/Mirabont") if traced else took

    def fold(state):
        """The state a previous exit and a whole write leave: the clip's fingerprint in the
        index, its details written, the journal empty (an import of every record folds it)."""
        folder = os.path.join(args.work, state)
        launch(state, fresh=False)
        env = dict(os.environ, XDG_DATA_HOME=folder + "/data")
        records = subprocess.run([args.positions, "export", "-"], env=env, check=True,
                                 capture_output=True).stdout
        subprocess.run([args.positions, "import", "-"], env=env, check=True, input=records,
                       stdout=subprocess.DEVNULL)
        data = os.path.join(folder, "data", "Mirabont")
        journal = os.path.join(data, "Tundrex.journal")
        if os.path.exists(journal) and os.path.getsize(journal) > 0:
            raise RuntimeError("the import left the journal of %s unfolded" % state)
        shutil.copytree(data, os.path.join(folder, "saved"))
        key = os.path.splitext(args.clip)[0]
        for line in subprocess.run([args.positions, "list", "--json"], env=env, check=True,
                                   capture_output=True, text=True).stdout.splitlines():
            record = json.loads(line)
            if record.get("key") == key:
                return record["position_s"]
        raise RuntimeError("the clip is not remembered in %s" % state)

    states = ["one", "full"]
    places.update({state: fold(state) for state in states})
    times = {state: [] for state in states}
    for _ in range(args.rounds):
        random.shuffle(states)
        for state in states:
            times[state].append(launch(state))
    written = {state: [launch(state, traced=True) for _ in range(args.traced)]
               for state in states}

    if args.results:
        json.dump({"exit_ms": times, "bytes": written}, open(args.results, "w"), indent=1)
    ratios = [f / o for f, o in zip(times["full"], times["one"])]
    q = statistics.quantiles(ratios, n=4, method="inclusive")
    lines = ["| Exit, clip played %.0f s from its place | 32,766 remembered | the clip alone | "
             "ratio (IQR) | Flatters |" % args.play, "|---|---:|---:|---:|---|",
             "| SIGTERM to the end of the process | %.1f ms | %.1f ms | **%.3f** (%.3f–%.3f) | "
             "neither: same clip, place, display and work; only the store differs |" % (
                 statistics.median(times["full"]), statistics.median(times["one"]),
                 statistics.median(ratios), q[0], q[2])]
    for state in ("full", "one"):
        totals = sorted(sum(w.values()) for w in written[state])
        files = sorted({name for w in written[state] for name in w})
        lines.append("| Bytes written to the data folder, launch to exit (%s, %d launches) | "
                     "median %s B (%s–%s) | | | files: %s |" % (
                         "32,766 remembered" if state == "full" else "the clip alone",
                         args.traced, format(int(statistics.median(totals)), ","),
                         format(totals[0], ","), format(totals[-1], ","),
                         ", ".join(files) or "none"))
    print("\n".join(lines))
    if args.markdown:
        open(args.markdown, "w").write("\n".join(lines) + "\n")


if __name__ == "__main__":
    try:
        main()
    except RuntimeError as problem:
        sys.exit("exit_cost: %s" % problem)
