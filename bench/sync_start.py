#!/usr/bin/env python3
"""A start with places synced against the same start without: the window shown, and the clip
playing at its place.

Run through bench/sync_start.sh, which builds Tundrex, makes the clip, an X server and two data
folders alike (32,766 clips remembered, the clip among them), one of them syncing with a folder
that holds 4 other computers' files of 32,766 clips each (the clip among them, its places there
older than the store's). Each round launches both, in an order shuffled anew, with the clip on
the command line; the clock starts at the spawn and stops at the line printed on the event
loop's first turn after the window is shown, and at the engine's first report of time-pos at the
place (its JSON IPC server). Figures: the median of the per-round ratios, synced over local, with
their interquartile range.
"""
import argparse
import json
import os
import random
import shutil
import socket
import statistics
import subprocess
import threading
import time

TIMEOUT = 20.0


def fnv1a(data):
    value = 0xcbf29ce484222325
    for byte in data:
        value ^= byte
        value = (value * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    return value


def sealed(body):
    data = body.encode()
    return ("%016x\t" % fnv1a(data)).encode() + data + b"\n"


def escaped(text):
    out = []
    for byte in text.encode():
        if byte < 0x20 or byte == 0x7F or byte in (0x5C, 0x3D):
            out.append("\\x%02X" % byte)
        else:
            out.append(chr(byte))
    return "".join(out)


def write_computer(folder, computer, keys, seconds, rng, clip_key, target):
    lines = [sealed("H\tTundrex sync 1\t%s\tcomputer %s" % (computer, computer))]
    for sequence, key in enumerate(keys, 1):
        print_ = "%d:%x" % (rng.randrange(10 ** 8), rng.getrandbits(64))
        # The clip's place elsewhere is the one remembered here: both sides resume there.
        place = target if key == clip_key else seconds
        lines.append(sealed("C\t%s\t%d\t%d\tP\t%s\t%s\t1\t%r" % (
            computer, 1767000000000 + sequence, sequence, escaped(key), print_, place)))
    with open(os.path.join(folder, "places-%s.tundrex-sync" % computer), "wb") as out:
        out.write(b"".join(lines))


def launch(command, env, sock, target):
    """{"shown": ms, "playing": ms} since the spawn."""
    if os.path.exists(sock):
        os.unlink(sock)
    results = {}
    started = time.monotonic()
    process = subprocess.Popen(command, env=env, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, start_new_session=True)

    def watch_stdout():
        for line in process.stdout:
            if b"tundrex-test: shown" in line and "shown" not in results:
                results["shown"] = (time.monotonic() - started) * 1000

    reader = threading.Thread(target=watch_stdout, daemon=True)
    reader.start()
    try:
        deadline = started + TIMEOUT
        connection = socket.socket(socket.AF_UNIX)
        while True:
            try:
                connection.connect(sock)
                break
            except OSError:
                if process.poll() is not None or time.monotonic() > deadline:
                    raise RuntimeError("the engine's IPC server never came up")
                time.sleep(0.0005)
        connection.sendall(b'{"command":["observe_property",1,"time-pos"]}\n')
        connection.settimeout(0.05)
        buffer = b""
        while "playing" not in results:
            if time.monotonic() > deadline:
                raise RuntimeError("the clip did not play at its place")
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
                if (message.get("name") == "time-pos" and isinstance(value, (int, float))
                        and target - 0.05 <= value <= target + 0.5):
                    results["playing"] = (time.monotonic() - started) * 1000
        while "shown" not in results and time.monotonic() < deadline:
            time.sleep(0.001)
        if "shown" not in results:
            raise RuntimeError("the window was never shown")
        return results
    finally:
        os.killpg(process.pid, 9)
        process.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tundrex", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--clip", required=True)
    parser.add_argument("--paths", required=True)
    parser.add_argument("--target", type=float, required=True)
    parser.add_argument("--rounds", type=int, default=40)
    parser.add_argument("--display", required=True)
    parser.add_argument("--markdown")
    args = parser.parse_args()

    keys = [os.path.splitext(line.rstrip("\n"))[0] for line in open(args.paths)]
    sync = os.path.join(args.work, "Sync")
    os.makedirs(sync, exist_ok=True)
    open(os.path.join(sync, ".tundrex-sync"), "w").close()
    rng = random.Random(3)
    for c in range(4):
        write_computer(sync, "%015x%d" % (0xabc, c), keys, 1.5 + c, rng,
                       os.path.splitext(args.clip)[0], args.target)
    store = os.path.join(args.work, "full", "data", "Mirabont")
    sides = {}
    for side in ("synced", "local"):
        folder = os.path.join(args.work, side)
        shutil.rmtree(folder, ignore_errors=True)
        shutil.copytree(os.path.join(args.work, "full", "data"), os.path.join(folder, "saved"))
        os.makedirs(os.path.join(folder, "config"))
        sides[side] = folder
    saved = os.path.join(sides["synced"], "saved", "Mirabont")
    with open(os.path.join(saved, "Tundrex.syncfolder"), "w") as out:
        out.write(sync + "\n")
    with open(os.path.join(saved, "Tundrex.syncid"), "w") as out:
        out.write("0123456789abcdef\n")
    del store

    def run(side):
        folder = sides[side]
        data = os.path.join(folder, "data")
        shutil.rmtree(data, ignore_errors=True)
        shutil.copytree(os.path.join(folder, "saved"), data)
        for name in os.listdir(os.path.join(data, "Mirabont")):
            with open(os.path.join(data, "Mirabont", name), "rb+") as copied:
                os.fsync(copied.fileno())
        for name in os.listdir(sync):
            if name.startswith("places-0123456789abcdef"):
                os.unlink(os.path.join(sync, name))
        runtime = os.path.join(args.work, "run")
        shutil.rmtree(runtime, ignore_errors=True)
        os.makedirs(runtime, mode=0o700)
        sock = os.path.join(args.work, "ipc.sock")
        env = dict(os.environ)
        env.update({"XDG_DATA_HOME": data, "XDG_CONFIG_HOME": os.path.join(folder, "config"),
                    "XDG_RUNTIME_DIR": runtime, "TMPDIR": runtime, "TUNDREX_TEST_HOOKS": "print",
                    "TUNDREX_MPV_OPTIONS": "input-ipc-server=%s,ao=null" % sock,
                    "QT_QPA_PLATFORM": "xcb", "DISPLAY": args.display})
        return launch([args.tundrex, args.clip], env, sock, args.target)

    times = {"synced": [], "local": []}
    for round_ in range(args.rounds + 1):
        order = ["synced", "local"]
        random.shuffle(order)
        got = {side: run(side) for side in order}
        if round_ == 0:
            continue  # the page cache warmed
        for side in order:
            times[side].append(got[side])

    lines = ["| Row | synced (median ms) | local (median ms) | synced/local: median [IQR] | "
             "Both sides | Flatters |", "|---|---|---|---|---|---|"]
    for end, label in (("shown", "The window shown"), ("playing", "The clip playing at its place")):
        ratios = [s[end] / l[end] for s, l in zip(times["synced"], times["local"])]
        q = statistics.quantiles(ratios, n=4, method="inclusive")
        lines.append("| %s, %d rounds | %.1f | %.1f | %.3f [%.3f, %.3f] | the same program, store "
                     "(32,766 clips), clip and display; synced reads 4 × 32,766 clips' changes "
                     "| neither |" % (label, len(ratios),
                                      statistics.median(s[end] for s in times["synced"]),
                                      statistics.median(l[end] for l in times["local"]),
                                      statistics.median(ratios), q[0], q[2]))
    print("\n".join(lines))
    if args.markdown:
        open(args.markdown, "w").write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
