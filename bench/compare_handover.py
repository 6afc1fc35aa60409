#!/usr/bin/env python3
"""A clip handed to the running copy against the program's own cold start on that clip.

Usage: bench/compare_handover.py [--build DIR] [--runs N]

Both are timed from the start of a process to the running engine playing the clip (its first
playback restart, or its core no longer idle, once the engine's path is that clip, seen on the
engine's JSON IPC server):
  cold      `tundrex CLIP` with no other copy running (its own runtime and data folders,
            emptied before each run), killed once it plays;
  handover  `tundrex CLIP` while a first copy runs; the second copy hands the clip over and
            ends, and the first copy opens and plays it. The clips alternate, so that each
            handover opens a clip that is not playing.
The runs alternate between the two; the ratio is the median of the ratios of neighbouring
runs, with their interquartile range (bench/README.md's noise rule). Both run on the null audio and video outputs, with QT_QPA_PLATFORM=offscreen. Prints one
line of JSON.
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
import tempfile
import time

TIMEOUT = 20.0


class Engine:
    """The engine's IPC connection: waits for a file to start playing."""

    def __init__(self, path, deadline):
        self.connection = socket.socket(socket.AF_UNIX)
        while True:
            try:
                self.connection.connect(path)
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise RuntimeError("no IPC server at " + path)
                time.sleep(0.0005)
        self.connection.settimeout(0.05)
        self.buffer = b""
        self.send({"command": ["observe_property", 1, "path"]})
        self.send({"command": ["observe_property", 2, "core-idle"]})

    def send(self, message):
        self.connection.sendall(json.dumps(message).encode() + b"\n")

    def wait_playing(self, path, deadline):
        """Returns once the engine plays `path`: after the path became it, a playback restart
        or the core leaving its idle state (a late connection sees the latter at once)."""
        current, idle = None, True
        while time.monotonic() < deadline:
            try:
                data = self.connection.recv(65536)
            except socket.timeout:
                continue
            if not data:
                raise RuntimeError("the engine went away")
            self.buffer += data
            while b"\n" in self.buffer:
                line, self.buffer = self.buffer.split(b"\n", 1)
                message = json.loads(line)
                event, name = message.get("event"), message.get("name")
                if event == "property-change" and name == "path":
                    current = message.get("data")
                    continue
                if event == "property-change" and name == "core-idle":
                    idle = message.get("data")
                    if current == path and idle is False:
                        return
                elif event == "playback-restart" and current == path:
                    return
        raise RuntimeError("%s did not play within %.0f s" % (path, TIMEOUT))

    def close(self):
        self.connection.close()


def environment(home, ipc=None):
    env = dict(os.environ)
    for name, sub in (("XDG_DATA_HOME", "data"), ("XDG_CONFIG_HOME", "config"),
                      ("XDG_RUNTIME_DIR", "runtime"), ("HOME", "home")):
        env[name] = os.path.join(home, sub)
    env["QT_QPA_PLATFORM"] = "offscreen"
    options = "ao=null,vo=null"
    if ipc:
        options += ",input-ipc-server=" + ipc
    env["TUNDREX_MPV_OPTIONS"] = options
    env.pop("TUNDREX_TEST_HOOKS", None)
    return env


def fresh_home(home):
    shutil.rmtree(home, ignore_errors=True)
    for sub in ("data", "config", "runtime", "home"):
        os.makedirs(os.path.join(home, sub), mode=0o700)


def start(program, clip, env):
    return subprocess.Popen([program, clip], env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, start_new_session=True)


def kill(process):
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    process.wait()


def cold_run(program, clip, home):
    fresh_home(home)
    ipc = os.path.join(home, "engine.sock")
    began = time.monotonic()
    process = start(program, clip, environment(home, ipc))
    try:
        engine = Engine(ipc, began + TIMEOUT)
        engine.wait_playing(clip, began + TIMEOUT)
        elapsed = (time.monotonic() - began) * 1000
        engine.close()
        return elapsed
    finally:
        kill(process)


def handover_run(program, clip, home, engine):
    began = time.monotonic()
    second = start(program, clip, environment(home))
    engine.wait_playing(clip, began + TIMEOUT)
    elapsed = (time.monotonic() - began) * 1000
    if second.wait(timeout=TIMEOUT) != 0:
        raise RuntimeError("the second copy ended with %d" % second.returncode)
    return elapsed


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(root, "build"))
    parser.add_argument("--runs", type=int, default=40)
    args = parser.parse_args()
    program = os.path.join(args.build, "app", "tundrex")
    if not os.access(program, os.X_OK):
        raise RuntimeError("build the program first: " + program)

    work = tempfile.mkdtemp(prefix="tundrex-handover-")
    first = None
    try:
        clips = []
        for name, frequency in (("Morning Talk.ogg", 440), ("Evening Talk.ogg", 660)):
            path = os.path.join(work, name)
            subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y",
                            "-f", "lavfi", "-i",
                            "sine=frequency=%d:sample_rate=44100:duration=60" % frequency,
                            "-ac", "2", "-c:a", "libvorbis", "-q:a", "2", path], check=True)
            clips.append(path)

        running_home = os.path.join(work, "running")
        fresh_home(running_home)
        ipc = os.path.join(running_home, "engine.sock")
        began = time.monotonic()
        first = start(program, clips[0], environment(running_home, ipc))
        engine = Engine(ipc, began + TIMEOUT)
        engine.wait_playing(clips[0], began + TIMEOUT)

        cold_home = os.path.join(work, "cold")
        cold_run(program, clips[1], cold_home)  # warms the page cache; not counted
        colds, handovers = [], []
        for run in range(args.runs):
            clip = clips[(run + 1) % 2]
            colds.append(cold_run(program, clip, cold_home))
            handovers.append(handover_run(program, clip, running_home, engine))
        ratios = [h / c for h, c in zip(handovers, colds)]
        print(json.dumps({
            "runs": args.runs,
            "cold_median_ms": round(statistics.median(colds), 1),
            "handover_median_ms": round(statistics.median(handovers), 1),
            "ratio_median": round(statistics.median(ratios), 3),
            "ratio_interquartile": [round(q, 3) for q in
                                    statistics.quantiles(ratios, n=4, method="inclusive")[::2]],
            "cold_ms": [round(t, 1) for t in colds],
            "handover_ms": [round(t, 1) for t in handovers],
        }))
    finally:
        if first:
            kill(first)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    try:
        main()
    except (RuntimeError, subprocess.SubprocessError) as error:
        print("compare_handover: " + str(error), file=sys.stderr)
        sys.exit(1)
