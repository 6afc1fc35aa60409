#!/usr/bin/env python3
"""A clip on a slow share: Tundrex against itself with the clip on the local disk, and against
mpv on the same share, launch by launch in alternating rounds.

    bench/compare_share.py [BUILD_FOLDER]        (build/ by default; COMPARE_ROUNDS=40)
    COMPARE_BASELINE=OTHER_BUILD bench/compare_share.py

With COMPARE_BASELINE, another build's Tundrex (say, main before a change) is launched in the
same rounds on the same files, and rows of this build over it are added.

The share is a local folder with the slow_share library (built beside the benchmarks) preloaded
into every launch: each file call on a path or descriptor under that folder waits 20 ms, as a
network share answering after a round trip would. Every subject preloads it, the local ones
with a share folder that nothing names, so that all do the same work but the round trips.

The clip is a minute of AAC (the tone of bench/compare.sh) remembered 13.5 s in, one clip in
each player's own state: Tundrex's store, mpv's watch-later file. Each round launches the
subjects once, in an order shuffled anew, with Tundrex's engine options on both players (null
audio and video outputs) and Tundrex on Qt's offscreen platform. The end points are those of
bench/compare.py: "shown" (the test hook's line once the window is up) and "restart" (the
engine's first playback restart at the place, on mpv's IPC server). Each figure is the median
of its per-round ratios with their interquartile range (the noise rule of bench/README.md).
"""
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import compare  # noqa: E402  (its launch() and quartiles())

TARGET = 13.5
DELAY_MS = "20"


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build"))
    rounds = int(os.environ.get("COMPARE_ROUNDS", "40"))
    tundrex = os.path.join(build, "app", "tundrex")
    library = os.path.join(build, "bench", "libslow_share.so")
    options = subprocess.run([os.path.join(build, "bench", "engine_options")], check=True,
                             capture_output=True, text=True).stdout.split()
    # The same outputs for both players: no sound device is needed, and none is waited for.
    options = [o for o in options if not o.startswith(("ao=", "vo="))] + ["ao=null", "vo=null"]

    work = tempfile.mkdtemp(prefix="tundrex-share-")
    baseline = os.environ.get("COMPARE_BASELINE")
    try:
        run(root, rounds, tundrex, baseline, library, options, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def run(root, rounds, tundrex, baseline, library, options, work):
    subjects = []
    for place in ("local", "share"):
        folder = os.path.join(work, place)
        os.makedirs(folder)
        clip = os.path.join(folder, "Evening Walk.m4a")
        subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f",
                        "lavfi", "-i", "aevalsrc=0.5*sin(2*PI*(200+40*floor(t))*t):s=44100:d=60",
                        "-ac", "2", "-c:a", "aac", "-b:a", "128k", clip], check=True)
        state = os.path.join(work, "state-" + place)
        os.makedirs(os.path.join(state, "config"))
        store = os.path.join(state, "data", "Mirabont", "Tundrex.dat")
        subprocess.run([sys.executable, os.path.join(root, "bench", "compare_generate.py"), "1",
                        os.path.join(state, "paths"), store, os.path.join(state, "watch_later"),
                        clip, str(TARGET)], check=True)
        saved = store + ".saved"
        with open(store, "rb") as made, open(saved, "wb") as copy:
            copy.write(made.read())
        share = folder if place == "share" else os.path.join(work, "no-share")
        preload = {"LD_PRELOAD": library, "SLOW_SHARE_FOLDER": share,
                   "SLOW_SHARE_DELAY_MS": DELAY_MS}
        run = os.path.join(work, "run-" + place)
        env = {"XDG_DATA_HOME": state + "/data", "XDG_CONFIG_HOME": state + "/config",
               "XDG_RUNTIME_DIR": run, "TMPDIR": run, "TUNDREX_TEST_HOOKS": "print",
               "QT_QPA_PLATFORM": "offscreen",
               "TUNDREX_MPV_OPTIONS": "input-ipc-server={ipc},ao=null,vo=null"}
        env.update(preload)
        programs = [("tundrex-", tundrex)]
        if baseline:
            programs.append(("baseline-", os.path.join(baseline, "app", "tundrex")))
        for prefix, program in programs:
            subjects.append({"name": prefix + place, "command": [program, clip], "env": env,
                             "restore": [(saved, store)], "fresh": [run],
                             "ends": ["restart", "shown"], "shown": "tundrex-test: shown"})
        if place == "share":
            watch_later = os.path.join(state, "watch_later")
            (name,) = os.listdir(watch_later)
            kept = os.path.join(state, "mpv.saved")
            with open(os.path.join(watch_later, name)) as made, open(kept, "w") as copy:
                copy.write(made.read())
            home = os.path.join(work, "mpv-home")
            os.makedirs(home, exist_ok=True)
            mpv_env = {"HOME": home, "XDG_CONFIG_HOME": home + "/.config"}
            mpv_env.update(preload)
            subjects.append({"name": "mpv-share", "env": mpv_env,
                             "command": ["mpv"] + ["--" + o for o in options] +
                                        ["--input-ipc-server={ipc}",
                                         "--watch-later-directory=" + watch_later, clip],
                             "restore": [(kept, os.path.join(watch_later, name))],
                             "ends": ["restart"]})

    comparisons = [
        ("The window shown, the clip on the share over the clip on the local disk",
         "tundrex-share:shown", "tundrex-local:shown",
         "the same program, store of one clip, offscreen platform and preloaded library; only "
         "the clip's folder answers in 20 ms", "neither"),
        ("Playing at the place, Tundrex over mpv, the clip on the same share",
         "tundrex-share:restart", "mpv-share:restart",
         "Tundrex's engine options and null outputs on both; the place from Tundrex's store / "
         "mpv's watch-later file", "Tundrex: its window is built but drawn nowhere"),
        ("Playing at the place, the clip on the share over the local disk (Tundrex)",
         "tundrex-share:restart", "tundrex-local:restart", "as the first row", "neither"),
    ]
    if baseline:
        for place in ("local", "share"):
            for end, what in (("shown", "the window shown"), ("restart", "playing at the place")):
                comparisons.append((
                    "This build over the baseline: %s, the clip on the %s" % (
                        what, "local disk" if place == "local" else "share"),
                    "tundrex-%s:%s" % (place, end), "baseline-%s:%s" % (place, end),
                    "the same files and rounds; only the program differs", "neither"))

    order = random.Random(20)
    times = {s["name"]: [] for s in subjects}
    print("%d subjects, %d rounds (and one first that is not counted)" %
          (len(subjects), rounds), file=sys.stderr)
    for round_number in range(rounds + 1):
        shuffled = subjects[:]
        order.shuffle(shuffled)
        for subject in shuffled:
            for attempt in range(3):
                try:
                    result = compare.launch(subject, work, TARGET)
                    break
                except RuntimeError as error:
                    if attempt == 2:
                        raise
                    print("compare_share: %s; again" % error, file=sys.stderr)
            if round_number > 0:
                times[subject["name"]].append(result)

    def series(term):
        name, end = term.split(":")
        return [times[name][r][end] for r in range(rounds)]

    print("Each subject alone, milliseconds from the spawn (median, interquartile range):")
    for subject in subjects:
        for end in subject["ends"]:
            low, mid, high = compare.quartiles(series(subject["name"] + ":" + end))
            print("  %-16s %-8s %8.1f  (%.1f-%.1f)" % (subject["name"], end, mid, low, high))
    print()
    print("| Compared | Tundrex | Peer | Ratio (IQR) | Both sides did | Flatters |")
    print("|---|---:|---:|---:|---|---|")
    for label, mine, theirs, same, flatters in comparisons:
        a, b = series(mine), series(theirs)
        low, mid, high = compare.quartiles([x / y for x, y in zip(a, b)])
        print("| %s | %.1f ms | %.1f ms | **%.3f** (%.3f–%.3f) | %s | %s |" % (
            label, statistics.median(a), statistics.median(b), mid, low, high, same, flatters))


if __name__ == "__main__":
    try:
        main()
    except RuntimeError as error:
        print("compare_share: " + str(error), file=sys.stderr)
        sys.exit(1)
