#!/usr/bin/env python3
"""Tundrex beside mpv, VLC and the floors, launch by launch, in alternating rounds.

Run through bench/compare.sh, which builds the programs, makes the clip and the remembered
places and starts an X server; this script launches every subject once per round, in an order
shuffled anew each round, and reports each comparison as the median of its per-round ratios
with their interquartile range (the noise rule of bench/README.md).

Every launch starts from the same state: the remembered place is copied back (a resume may
consume it) and flushed to the disk, the runtime folder is emptied. The clock starts at the
spawn and stops at each end point the subject has:
  restart  the engine's first playback restart at the remembered place, seen through mpv's JSON
           IPC server (input-ipc-server), with time-pos at the place;
  audio    the first audio written at the place: every player writes its audio to a FIFO as a
           WAV stream, and the tone's frequency (it rises by 40 Hz a second) tells the place;
  shown    the line a program prints on the event loop's first turn after showing its window;
  exit     the end of the process (the Qt floor that ends at main).
The player is then killed, so that it saves nothing.
"""
import argparse
import json
import math
import os
import random
import select
import shutil
import signal
import socket
import statistics
import struct
import subprocess
import sys
import threading
import time

TIMEOUT = 15.0


def tone_frequency(seconds):
    """The frequency of the comparison's tone at a position: 200 Hz, 40 Hz more each second."""
    return 200 + 40 * math.floor(seconds)


class WavReader:
    """Reads a WAV stream as it arrives and finds the first block of the tone at the place."""

    BLOCK = 2048

    def __init__(self, target_hz):
        self.target_hz = target_hz
        self.buffer = b""
        self.format = None  # (code, channels, rate, bits)
        self.in_data = False

    def _parse_header(self):
        if len(self.buffer) < 12:
            return
        if self.buffer[:4] != b"RIFF" or self.buffer[8:12] != b"WAVE":
            raise RuntimeError("the audio output is not a WAV stream")
        offset = 12
        while len(self.buffer) >= offset + 8:
            chunk, size = struct.unpack_from("<4sI", self.buffer, offset)
            if chunk == b"data":
                self.buffer = self.buffer[offset + 8:]
                self.in_data = True
                return
            if len(self.buffer) < offset + 8 + size:
                return
            if chunk == b"fmt ":
                code, channels, rate = struct.unpack_from("<HHI", self.buffer, offset + 8)
                bits = struct.unpack_from("<H", self.buffer, offset + 22)[0]
                if code == 0xFFFE:  # WAVE_FORMAT_EXTENSIBLE: the sub-format's first two bytes
                    code = struct.unpack_from("<H", self.buffer, offset + 32)[0]
                self.format = (code, channels, rate, bits)
            offset += 8 + size + (size & 1)

    def _samples(self, block):
        code, channels, _, bits = self.format
        width = bits // 8
        frame = width * channels
        count = len(block) // frame
        if code == 3 and bits == 32:
            values = struct.unpack("<%df" % (count * channels), block[:count * frame])
        elif code == 3 and bits == 64:
            values = struct.unpack("<%dd" % (count * channels), block[:count * frame])
        elif code == 1 and bits == 16:
            values = [v / 32768 for v in struct.unpack("<%dh" % (count * channels),
                                                        block[:count * frame])]
        elif code == 1 and bits == 32:
            values = [v / 2147483648 for v in struct.unpack("<%di" % (count * channels),
                                                             block[:count * frame])]
        else:
            raise RuntimeError("unexpected audio format %s" % (self.format,))
        return values[::channels]

    def frequency(self, samples, rate):
        """The frequency of a block by its rising zero crossings, or None for silence."""
        if math.sqrt(sum(v * v for v in samples) / len(samples)) < 0.01:
            return None
        crossings = []
        for i in range(1, len(samples)):
            a, b = samples[i - 1], samples[i]
            if a < 0 <= b:
                crossings.append(i - 1 + (-a / (b - a) if b != a else 0))
        if len(crossings) < 3:
            return None
        return (len(crossings) - 1) * rate / (crossings[-1] - crossings[0])

    def feed(self, data):
        """True once a block of the tone at the place has arrived."""
        self.buffer += data
        if not self.in_data:
            self._parse_header()
            if not self.in_data:
                return False
            if self.format is None:
                raise RuntimeError("the WAV stream has no format")
        code, channels, rate, bits = self.format
        size = self.BLOCK * channels * bits // 8
        while len(self.buffer) >= size:
            block, self.buffer = self.buffer[:size], self.buffer[size:]
            found = self.frequency(self._samples(block), rate)
            if found is not None and abs(found - self.target_hz) < 15:
                return True
        return False


def restore(pairs):
    for src, dst in pairs:
        shutil.copyfile(src, dst)
        # On the disk before the launch, as a remembered place is in real use: otherwise the
        # writeback of a large copied store would run during the launch it is timed against.
        with open(dst, "rb+") as copied:
            os.fsync(copied.fileno())


def launch(subject, work, target):
    """One launch of a subject; returns {end point: milliseconds since the spawn}."""
    restore(subject.get("restore", []))
    for folder in subject.get("fresh", []):
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder, mode=0o700)
        if subject.get("user"):
            shutil.chown(folder, subject["user"])
    ends = subject["ends"]
    sock = os.path.join(work, "ipc.sock")
    fifo = os.path.join(work, "audio.fifo")
    for path in (sock, fifo):
        if os.path.exists(path):
            os.unlink(path)
    reader = keep_open = None
    if "audio" in ends:
        os.mkfifo(fifo, 0o666)
        os.chmod(fifo, 0o666)  # the umask narrows mkfifo's mode; VLC writes it as another user
        reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
        keep_open = os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)  # so that no EOF comes first
    command = [part.replace("{ipc}", sock).replace("{audio}", fifo) for part in subject["command"]]
    env = dict(os.environ)
    env.update({k: v.replace("{ipc}", sock).replace("{audio}", fifo)
                for k, v in subject.get("env", {}).items()})

    results = {}
    stopping = threading.Event()
    seen = []  # what the IPC client saw, for the message of a launch that missed its end
    lock = threading.Condition()
    started = time.monotonic()
    process = subprocess.Popen(command, env=env, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, start_new_session=True)

    def note(end, when=None):
        with lock:
            results.setdefault(end, ((when or time.monotonic()) - started) * 1000)
            lock.notify_all()

    def watch_stdout():
        for line in process.stdout:
            if "shown" in ends and subject["shown"] in line.decode(errors="replace"):
                note("shown")
        if "exit" in ends:
            process.wait()
            note("exit")

    def watch_ipc():
        connection = socket.socket(socket.AF_UNIX)
        deadline = started + TIMEOUT
        while True:
            try:
                connection.connect(sock)
                break
            except OSError:
                if process.poll() is not None or time.monotonic() > deadline:
                    return
                time.sleep(0.0005)
        connection.sendall(b'{"command":["observe_property",1,"time-pos"]}\n')
        connection.settimeout(0.05)
        # The audio outputs write as fast as they decode, so time-pos runs ahead once playback
        # restarts: a restart is at the place when the position last reported before it, or
        # else the first one after it, is there.
        def at_place(value):
            return isinstance(value, (int, float)) and target - 0.05 <= value <= target + 0.5

        position, restart_at, buffer = None, None, b""
        while time.monotonic() < deadline and not stopping.is_set():
            try:
                data = connection.recv(65536)
            except socket.timeout:
                continue
            if not data:
                return
            buffer += data
            *lines, buffer = buffer.split(b"\n")
            for line in lines:
                message = json.loads(line)
                event = message.get("event")
                seen.append("%s %s" % (event, message.get("data", "")))
                if event == "property-change" and message.get("name") == "time-pos":
                    position = message.get("data")
                    if restart_at is not None:
                        if at_place(position):
                            note("restart", restart_at)
                            return
                        restart_at = None
                elif event in ("seek", "start-file", "file-loaded"):
                    position, restart_at = None, None
                elif event == "playback-restart":
                    if at_place(position):
                        note("restart")
                        return
                    restart_at = time.monotonic()

    def watch_audio():
        wav = WavReader(tone_frequency(target))
        while not stopping.is_set():
            if not select.select([reader], [], [], 0.05)[0]:
                continue
            try:
                data = os.read(reader, 1 << 16)
            except BlockingIOError:
                continue
            if "audio" not in results and wav.feed(data):
                note("audio")  # and on reading, so that the player never blocks on its output

    watchers = [threading.Thread(target=watch_stdout, daemon=True)]
    if "restart" in ends:
        watchers.append(threading.Thread(target=watch_ipc, daemon=True))
    if "audio" in ends:
        watchers.append(threading.Thread(target=watch_audio, daemon=True))
    for watcher in watchers:
        watcher.start()
    try:
        with lock:
            lock.wait_for(lambda: all(end in results for end in ends), timeout=TIMEOUT)
    finally:
        stopping.set()
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        process.wait()
        for watcher in watchers:
            watcher.join()
        for fd in (reader, keep_open):
            if fd is not None:
                os.close(fd)
    missing = [end for end in ends if end not in results]
    if missing:
        raise RuntimeError("%s: no %s within %.0f s (%s)" % (
            subject["name"], ", ".join(missing), TIMEOUT, "; ".join(seen[-8:])))
    return results


def quartiles(values):
    q = statistics.quantiles(values, n=4, method="inclusive")
    return q[0], statistics.median(values), q[2]


def plan(args):
    """The subjects and the comparisons, on the files that compare.sh made."""
    engine_options = [line.strip() for line in open(args.engine_options) if line.strip()]
    # The measurement's own needs, the same for every player: its IPC server, its audio as a WAV
    # stream into the FIFO.
    watched = ["input-ipc-server={ipc}", "ao=pcm", "ao-pcm-file={audio}"]
    display = {"QT_QPA_PLATFORM": "xcb", "DISPLAY": args.display}
    offscreen = {"QT_QPA_PLATFORM": "offscreen"}
    empty_home = os.path.join(args.work, "home")
    os.makedirs(empty_home, exist_ok=True)
    subjects = []

    def tundrex(name, state, platform, program=args.tundrex):
        folder = os.path.join(args.work, state)
        run = os.path.join(args.work, "run-" + name)
        env = {"XDG_DATA_HOME": folder + "/data", "XDG_CONFIG_HOME": folder + "/config",
               "XDG_RUNTIME_DIR": run, "TMPDIR": run, "TUNDREX_TEST_HOOKS": "print",
               "TUNDREX_MPV_OPTIONS": ",".join(watched)}
        env.update(platform)
        os.makedirs(folder + "/config", exist_ok=True)
        subjects.append({"name": name, "command": [program, args.clip], "env": env,
                         "restore": [(folder + "/tundrex.saved",
                                      folder + "/data/Mirabont/Tundrex.dat")],
                         "fresh": [run], "ends": ["restart", "audio", "shown"],
                         "shown": "tundrex-test: shown"})

    def mpv(name, state, options):
        folder = os.path.join(args.work, state)
        subjects.append({"name": name, "env": {"HOME": empty_home,
                                               "XDG_CONFIG_HOME": empty_home + "/.config",
                                               "DISPLAY": args.display},
                         "command": ["mpv"] + ["--" + o for o in options + watched] +
                                    ["--watch-later-directory=" + folder + "/watch_later",
                                     args.clip],
                         "restore": [(folder + "/mpv.saved",
                                      folder + "/watch_later/" + args.watch_later_name)],
                         "ends": ["restart", "audio"]})

    tundrex("tundrex-x-one", "one", display)
    tundrex("tundrex-x-full", "full", display)
    tundrex("tundrex-offscreen-one", "one", offscreen)
    tundrex("tundrex-offscreen-full", "full", offscreen)
    if args.baseline:
        for name, state, platform in (("x-one", "one", display), ("x-full", "full", display),
                                      ("offscreen-one", "one", offscreen)):
            tundrex("baseline-" + name, state, platform, args.baseline)
    mpv("mpv-same-options-one", "one", engine_options)
    mpv("mpv-same-options-full", "full", engine_options)
    mpv("mpv-defaults-one", "one", [])
    subjects.append({"name": "floor-libmpv",
                     "command": [args.floor_libmpv, args.clip, "%.6f" % args.target] +
                                engine_options + watched,
                     "ends": ["restart", "audio"]})
    for name, platform in (("floor-qt-x", display), ("floor-qt-offscreen", offscreen)):
        subjects.append({"name": name, "command": [args.floor_qt], "env": platform,
                         "ends": ["shown"], "shown": "shown"})
    subjects.append({"name": "floor-qt-text-x", "command": [args.floor_qt, "--with-text"],
                     "env": display, "ends": ["shown"], "shown": "shown"})
    subjects.append({"name": "floor-qt-player-x",
                     "command": [args.floor_qt_player, args.clip, "%.6f" % args.target] +
                                engine_options + watched,
                     "env": display, "ends": ["restart", "audio"]})
    subjects.append({"name": "floor-qt-main", "command": [args.floor_qt, "--exit-at-main"],
                     "ends": ["exit"]})
    if args.vlc_home:
        # VLC refuses to run as root: it runs as nobody, with a home of its own that persists
        # (its settings are made once, as a user's are), given the place on its command line.
        subjects.append({"name": "vlc-qt", "user": "nobody",
                         "command": ["runuser", "-u", "nobody", "--", "env", "-i",
                                     "HOME=" + args.vlc_home, "DISPLAY=" + args.display,
                                     "PATH=/usr/bin:/bin", "vlc", "-I", "qt",
                                     "--no-qt-privacy-ask", "--no-metadata-network-access",
                                     "--start-time=%.6f" % args.target, "--aout=afile",
                                     "--audiofile-file={audio}", args.clip],
                         "ends": ["audio"]})

    window = "the window shown"
    comparisons = [
        {"label": "Playing at the place, 1 clip remembered, no window on either side",
         "tundrex": "tundrex-offscreen-one:restart", "peer": "mpv-same-options-one:restart",
         "same": "mpv with Tundrex's engine options; Tundrex on Qt's offscreen platform; the "
                 "place from Tundrex's store / mpv's watch-later file",
         "flatters": "Tundrex: its window is built but drawn nowhere"},
        {"label": "Playing at the place, 32,766 clips remembered, no window on either side",
         "tundrex": "tundrex-offscreen-full:restart", "peer": "mpv-same-options-full:restart",
         "same": "as above, each with 32,766 places (one store file / 32,766 watch-later files)",
         "flatters": "Tundrex, as above"},
        {"label": "Playing at the place, 1 clip remembered, Tundrex's window on X",
         "tundrex": "tundrex-x-one:restart", "peer": "mpv-same-options-one:restart",
         "same": "mpv with Tundrex's engine options; Tundrex shows its window on an X server, "
                 "mpv shows none for audio",
         "flatters": "mpv: it opens no window"},
        {"label": "Playing at the place, Tundrex offscreen beside mpv with its defaults",
         "tundrex": "tundrex-offscreen-one:restart", "peer": "mpv-defaults-one:restart",
         "same": "mpv with no config file but its own defaults (its Lua scripts: on-screen "
                 "controller, ytdl hook, stats, console)",
         "flatters": "Tundrex: mpv loads scripts Tundrex leaves out"},
        {"label": "Playing at the place, Tundrex offscreen beside the bare libmpv program",
         "tundrex": "tundrex-offscreen-one:restart", "peer": "floor-libmpv:restart",
         "same": "the same engine options and start position; the floor has no store, no Qt, "
                 "no window",
         "flatters": "the floor: it does nothing but play"},
        {"label": "Playing at the place, Tundrex on X beside the libmpv program plus the Qt "
                  "program's time to main",
         "tundrex": "tundrex-x-one:restart", "peer": "floor-libmpv:restart+floor-qt-main:exit",
         "same": "the sum of the two floors of the same round: the engine alone, and loading "
                 "Tundrex's Qt libraries",
         "flatters": "the floors: no window is built or shown"},
        {"label": "The window shown, on X, beside an empty Qt Widgets program",
         "tundrex": "tundrex-x-one:shown", "peer": "floor-qt-x:shown",
         "same": "the same Qt libraries and X server; %s, printed on the event loop's first "
                 "turn after the show" % window,
         "flatters": "the floor: no engine, no store"},
        {"label": "Playing at the place, 32,766 clips remembered, Tundrex on X beside the libmpv "
                  "program plus the Qt program's time to main",
         "tundrex": "tundrex-x-full:restart", "peer": "floor-libmpv:restart+floor-qt-main:exit",
         "same": "as above, Tundrex with its full store",
         "flatters": "the floors: no window is built or shown, no store is read"},
        {"label": "Playing at the place, Tundrex on X beside a Qt program that shows a window with "
                  "text and then plays the clip with libmpv",
         "tundrex": "tundrex-x-one:restart", "peer": "floor-qt-player-x:restart",
         "same": "the same Qt libraries, libmpv, engine options, start position and X server; "
                 "the floor's window is a menu bar, a line of text and a status bar",
         "flatters": "the floor: no store, no widgets of Tundrex's, nothing looked up"},
        {"label": "Playing at the place, 32,766 clips remembered, Tundrex on X beside the same Qt "
                  "program",
         "tundrex": "tundrex-x-full:restart", "peer": "floor-qt-player-x:restart",
         "same": "as above, Tundrex with its full store",
         "flatters": "the floor, as above, and no store is read"},
        {"label": "The window shown, on X, 32,766 clips remembered, beside an empty Qt Widgets "
                  "program",
         "tundrex": "tundrex-x-full:shown", "peer": "floor-qt-x:shown",
         "same": "as above, Tundrex with its full store",
         "flatters": "the floor: no engine, no store"},
        {"label": "The window shown, on X, 32,766 clips remembered, beside a Qt window with a "
                  "menu bar, a line of text and a status bar",
         "tundrex": "tundrex-x-full:shown", "peer": "floor-qt-text-x:shown",
         "same": "the same Qt libraries and X server; the floor's window has text, and so "
                 "fonts, as any player's window has",
         "flatters": "the floor: no engine, no store, three widgets"},
        {"label": "A Qt window with a menu bar, a line of text and a status bar, on X, beside an "
                  "empty Qt Widgets program",
         "tundrex": "floor-qt-text-x:shown", "peer": "floor-qt-x:shown",
         "same": "the same program and X server; what text costs a Qt window at its first "
                 "showing",
         "flatters": "neither: both are floors"},
        {"label": "The window shown, offscreen, beside an empty Qt Widgets program",
         "tundrex": "tundrex-offscreen-one:shown", "peer": "floor-qt-offscreen:shown",
         "same": "as above on Qt's offscreen platform", "flatters": "the floor, as above"},
        {"label": "First audio at the place, no window, beside mpv with Tundrex's options",
         "tundrex": "tundrex-offscreen-one:audio", "peer": "mpv-same-options-one:audio",
         "same": "as the first row; the audio written as WAV into a FIFO by both",
         "flatters": "Tundrex, as in the first row"},
        {"label": "First audio at the place beside the bare libmpv program",
         "tundrex": "tundrex-offscreen-one:audio", "peer": "floor-libmpv:audio",
         "same": "as the floor's row above", "flatters": "the floor"},
        {"label": "The store's cost: Tundrex with 32,766 clips remembered over 1, on X",
         "tundrex": "tundrex-x-full:restart", "peer": "tundrex-x-one:restart",
         "same": "the same program, display and clip, in the same rounds",
         "flatters": "neither"},
    ]
    if args.baseline:
        for name, end, what in (("x-one", "restart", "playing at the place, on X"),
                                ("x-full", "restart", "playing at the place, on X, 32,766 "
                                                      "remembered"),
                                ("offscreen-one", "restart", "playing at the place, offscreen"),
                                ("x-one", "shown", "the window shown, on X"),
                                ("x-full", "shown", "the window shown, on X, 32,766 "
                                                    "remembered")):
            comparisons.append(
                {"label": "This build over the baseline: " + what,
                 "tundrex": "tundrex-%s:%s" % (name, end), "peer": "baseline-%s:%s" % (name, end),
                 "same": "the same files, display and rounds; only the program differs",
                 "flatters": "neither"})
    if args.vlc_home:
        comparisons.append(
            {"label": "First audio at the place, on X, beside VLC's Qt interface",
             "tundrex": "tundrex-x-one:audio", "peer": "vlc-qt:audio",
             "same": "both show their window on the same X server and write WAV into a FIFO; "
                     "VLC is given the place with --start-time, Tundrex finds it in its store",
             "flatters": "VLC: it looks up nothing"})
    return subjects, comparisons


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=40)
    parser.add_argument("--target", type=float, required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--clip", required=True)
    parser.add_argument("--watch-later-name", required=True)
    parser.add_argument("--tundrex", required=True)
    parser.add_argument("--baseline", help="another build's tundrex, launched in the same rounds")
    parser.add_argument("--floor-libmpv", required=True)
    parser.add_argument("--floor-qt", required=True)
    parser.add_argument("--floor-qt-player", required=True)
    parser.add_argument("--engine-options", required=True, help="a file, NAME=VALUE a line")
    parser.add_argument("--display", required=True)
    parser.add_argument("--vlc-home", help="VLC's home folder; without it VLC is not run")
    parser.add_argument("--skip-note", action="append", default=[],
                        help="a line the table ends with, for a subject that was not run")
    parser.add_argument("--results", help="a file that receives every launch's times (JSON)")
    parser.add_argument("--markdown", help="a file that receives the table in Markdown")
    args = parser.parse_args()
    if args.rounds < 2:
        parser.error("--rounds: quartiles need at least 2 rounds")
    subjects, comparisons = plan(args)

    order = random.Random(16)
    times = {s["name"]: [] for s in subjects}
    retried = []
    print("%d subjects, %d rounds (and one round first that is not counted)" %
          (len(subjects), args.rounds), file=sys.stderr)
    for round_number in range(args.rounds + 1):
        shuffled = subjects[:]
        order.shuffle(shuffled)
        for subject in shuffled:
            # A launch that misses an end point (the IPC client can connect after a fast
            # engine's restart) is tried again in its round, at most twice, and counted.
            for attempt in range(3):
                try:
                    result = launch(subject, args.work, args.target)
                    break
                except RuntimeError as error:
                    if attempt == 2:
                        raise
                    print("compare: %s; again" % error, file=sys.stderr)
                    retried.append(subject["name"])
            if round_number > 0:
                times[subject["name"]].append(result)
        if round_number % 10 == 0:
            print("round %d of %d" % (round_number, args.rounds), file=sys.stderr)
    if args.results:
        json.dump(times, open(args.results, "w"))

    def series(term):
        """One value a round of a term "subject:end", or of a sum "a:end+b:end"."""
        parts = [part.split(":") for part in term.split("+")]
        return [sum(times[name][r][end] for name, end in parts) for r in range(args.rounds)]

    print("\nEach subject alone, milliseconds from the spawn (median, interquartile range):")
    for subject in subjects:
        for end in subject["ends"]:
            low, mid, high = quartiles(series(subject["name"] + ":" + end))
            print("  %-28s %-8s %8.1f  (%.1f-%.1f)" % (subject["name"], end, mid, low, high))

    rows = []
    for comparison in comparisons:
        mine, theirs = series(comparison["tundrex"]), series(comparison["peer"])
        ratios = [a / b for a, b in zip(mine, theirs)]
        low, mid, high = quartiles(ratios)
        rows.append((comparison, statistics.median(mine), statistics.median(theirs),
                     low, mid, high))

    lines = ["| Compared | Tundrex | Peer | Tundrex / peer (IQR) | Both sides did | Flatters |",
             "|---|---:|---:|---:|---|---|"]
    for comparison, mine, theirs, low, mid, high in rows:
        lines.append("| %s | %.1f ms | %.1f ms | **%.3f** (%.3f–%.3f) | %s | %s |" % (
            comparison["label"], mine, theirs, mid, low, high, comparison["same"],
            comparison["flatters"]))
    table = "\n".join(lines) + "\n"
    for note in args.skip_note:
        table += "\n" + note + "\n"
    table += "\nLaunches tried again: %d of %d.\n" % (len(retried),
                                                      len(subjects) * (args.rounds + 1))
    print()
    print(table)
    if args.markdown:
        open(args.markdown, "w").write(table)


if __name__ == "__main__":
    try:
        main()
    except RuntimeError as error:
        print("compare: " + str(error), file=sys.stderr)
        sys.exit(1)
