#!/usr/bin/env python3
"""Time from launch to playing at the remembered place, for any player built on mpv.

Usage: compare_launch.py --socket PATH --target SECONDS --runs N [--restore SRC:DST ...]
                         [--fresh-dir DIR ...] [--quit-at-place] -- COMMAND...

Each run copies every SRC over its DST (the remembered position, which a resume may consume)
and flushes it to the disk, empties each --fresh-dir, starts COMMAND and connects to the
engine's JSON IPC server at --socket as soon as it is there (both players are told to open
one: mpv with --input-ipc-server, Tundrex's engine through TUNDREX_MPV_OPTIONS). It observes
time-pos and
the engine's events. The run ends at the first playback restart (the engine playing again after
loading or seeking) that finds time-pos within [target - 0.05, target + 0.5]: playing at the
remembered place. The player is then killed, so that it saves nothing. Prints one line of JSON:
the launch-to-place times in milliseconds, and the time to the IPC server as a reference.
"""
import argparse
import json
import os
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import time


def one_run(args, command):
    for pair in args.restore:
        src, dst = pair.split(":", 1)
        shutil.copyfile(src, dst)
        # On the disk before the launch, as a remembered state is in real use: otherwise the
        # writeback of a large copied store would run during the launch it is timed against.
        with open(dst, "rb+") as copied:
            os.fsync(copied.fileno())
    for folder in args.fresh_dir:
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder, mode=0o700)
    if os.path.exists(args.socket):
        os.unlink(args.socket)

    started = time.monotonic()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               start_new_session=True)
    deadline = started + args.timeout
    connection = socket.socket(socket.AF_UNIX)
    try:
        while True:
            try:
                connection.connect(args.socket)
                break
            except OSError:
                if process.poll() is not None or time.monotonic() > deadline:
                    raise RuntimeError("no IPC server at " + args.socket)
                time.sleep(0.0005)
        connected = time.monotonic()
        connection.sendall(b'{"command":["observe_property",1,"time-pos"]}\n')
        connection.settimeout(0.05)
        position = None
        restarted = False  # a playback restart since the last seek or load
        buffer = b""
        while time.monotonic() < deadline:
            try:
                data = connection.recv(65536)
            except socket.timeout:
                continue
            if not data:
                raise RuntimeError("the player ended before playing at the place")
            buffer += data
            while b"\n" in buffer:
                line, buffer = buffer.split(b"\n", 1)
                message = json.loads(line)
                event = message.get("event")
                if event == "property-change" and message.get("name") == "time-pos":
                    position = message.get("data")
                elif event in ("seek", "start-file", "file-loaded"):
                    restarted = False
                elif event == "playback-restart":
                    restarted = True
                if (restarted and isinstance(position, (int, float)) and
                        args.target - 0.05 <= position <= args.target + 0.5):
                    at_place = (time.monotonic() - started) * 1000
                    if args.quit_at_place:
                        connection.sendall(b'{"command":["quit"]}\n')
                        process.wait(timeout=args.timeout)
                    return at_place, (connected - started) * 1000
        raise RuntimeError("not playing at %.3f s within %.0f s" % (args.target, args.timeout))
    finally:
        connection.close()
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        process.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--socket", required=True)
    parser.add_argument("--target", type=float, required=True)
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--timeout", type=float, default=20)
    parser.add_argument("--restore", action="append", default=[])
    parser.add_argument("--fresh-dir", action="append", default=[])
    # One run that ends with the engine's quit command instead of a kill (a player that saves
    # on quit then saves), and no figures.
    parser.add_argument("--quit-at-place", action="store_true")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if args.quit_at_place:
        one_run(args, command)
        return
    one_run(args, command)  # a first run warms the page cache; not counted
    times, connects = [], []
    for _ in range(args.runs):
        at_place, connected = one_run(args, command)
        times.append(at_place)
        connects.append(connected)
    print(json.dumps({
        "runs": args.runs,
        "median_ms": statistics.median(times),
        "min_ms": min(times),
        "max_ms": max(times),
        "ipc_median_ms": statistics.median(connects),
        "all_ms": [round(t, 1) for t in times],
    }))


if __name__ == "__main__":
    try:
        main()
    except RuntimeError as error:
        print("compare_launch: " + str(error), file=sys.stderr)
        sys.exit(1)
