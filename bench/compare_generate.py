#!/usr/bin/env python3
"""Remembered positions for many clips, written the way each player keeps them.

Usage: compare_generate.py [--details DETAILS_FILE] COUNT PATHS_FILE STORE_FILE WATCH_LATER_DIR
                           [EXTRA_PATH START_SEC]

- PATHS_FILE: the clips' absolute paths, one per line (realistic video and music libraries).
- STORE_FILE: Tundrex's store, one 270-byte record per clip in key order: the key (the path
  without its extension, UTF-8, blank-padded to 260 bytes), the entry counted from 1 (int16
  little-endian) and the position in seconds (binary64 little-endian).
- WATCH_LATER_DIR: mpv's watch-later folder, one file per clip named by the MD5 of the path in
  upper-case hex, holding "start=<seconds>" as mpv writes it ("%f").

With --details, every clip also has its own speed, audio track, subtitle track and subtitle
delay: in Tundrex's details file DETAILS_FILE ("Tundrex details 1", then a line per key in key
order, tab-separated name=value) and as the same options in its mpv watch-later file (speed,
aid, sid, sub-delay), so that both players have as much to read for each clip. The EXTRA_PATH
clip (one audio track, no subtitles) gets speed 1 and audio track 1 on both sides.

With EXTRA_PATH and START_SEC, the clip EXTRA_PATH at START_SEC is one of the COUNT clips (it
takes the place of a generated one), so that a launch finds it among all the others.
"""
import hashlib
import os
import random
import struct
import sys


def library_paths(count):
    rng = random.Random(7)
    paths = []
    shows = ["Northern Lights", "The Long Road", "Harbour Town", "Quiet Rooms", "Iron Coast"]
    n = 0
    while len(paths) < count:
        kind = n % 3
        if kind == 0:
            show = shows[n % len(shows)]
            paths.append(
                f"/home/user/Videos/{show} {n // 3000 + 1}/Season {n // 150 % 20 + 1:02d}/"
                f"{show} S{n // 150 % 20 + 1:02d}E{n % 150 + 1:03d}.mkv")
        elif kind == 1:
            paths.append(
                f"/home/user/Music/Artist {n // 1200:03d}/Album {n // 12 % 100:02d}/"
                f"{n % 12 + 1:02d} Track {n:05d}.ogg")
        else:
            paths.append(f"/media/archive/Lectures {n // 500:02d}/Talk {n:05d} "
                         f"({rng.choice(['en', 'de', 'fr'])}).mp4")
        n += 1
    return paths


def key_of(path):
    folder, name = os.path.split(path)
    stem, _ = os.path.splitext(name)
    return os.path.join(folder, stem)


def settings_of(index, is_extra):
    """(Tundrex's details, mpv's watch-later lines) of one clip."""
    if is_extra:
        return {"speed": "1", "audio_track": "1"}, ["speed=1.000000", "aid=1"]
    speed = (1.0, 1.2, 1.3, 1.5)[index % 4]
    audio = 1 + index % 2
    subtitle = index % 3  # 0: off
    delay = (index % 5 - 2) / 10
    details = {"speed": "%g" % speed, "audio_track": "%d:%s:" % (audio, ("en", "de")[audio - 1]),
               "subtitle_track": "%d" % subtitle if subtitle == 0 else
               "%d:%s:" % (subtitle, ("en", "fr")[subtitle - 1]),
               "subtitle_delay_s": "%g" % delay}
    mpv = ["speed=%f" % speed, "aid=%d" % audio, "sid=%s" % (subtitle or "no"),
           "sub-delay=%f" % delay]
    return details, mpv


def main():
    args = sys.argv[1:]
    details_file = None
    if args[:1] == ["--details"]:
        details_file, args = args[1], args[2:]
    count = int(args[0])
    paths_file, store_file, watch_later = args[1:4]
    extra = args[4:6]
    rng = random.Random(11)
    paths = library_paths(count)
    starts = [round(rng.uniform(5, 3600), 6) for _ in paths]
    if extra:
        paths[-1] = extra[0]
        starts[-1] = float(extra[1])

    with open(paths_file, "w", encoding="utf-8") as out:
        for p in paths:
            out.write(p + "\n")

    records = []
    for p, start in zip(paths, starts):
        key = key_of(p).encode("utf-8")
        assert len(key) <= 260
        # Tundrex keeps seconds with up to three decimals (whole milliseconds).
        records.append((key, struct.pack("<260shd", key.ljust(260, b" "), 1, round(start, 3))))
    records.sort(key=lambda r: r[0])
    os.makedirs(os.path.dirname(store_file), exist_ok=True)
    with open(store_file, "wb") as out:
        for _, record in records:
            out.write(record)

    settings = [settings_of(i, bool(extra) and i == len(paths) - 1) for i in range(len(paths))]
    if details_file:
        lines = sorted((key_of(p), details) for p, (details, _) in zip(paths, settings))
        with open(details_file, "w", encoding="utf-8") as out:
            out.write("Tundrex details 1\n")
            for key, details in lines:
                out.write(key + "".join("\t%s=%s" % item for item in sorted(details.items())) +
                          "\n")

    os.makedirs(watch_later, exist_ok=True)
    for p, start, (_, mpv) in zip(paths, starts, settings):
        name = hashlib.md5(p.encode("utf-8")).hexdigest().upper()
        with open(os.path.join(watch_later, name), "w") as out:
            out.write("start=%f\n" % start)
            if details_file:
                out.write("".join(line + "\n" for line in mpv))


if __name__ == "__main__":
    main()
