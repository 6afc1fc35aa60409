#!/usr/bin/env python3
"""Remembered positions for many clips, written the way each player keeps them.

Usage: compare_generate.py COUNT PATHS_FILE STORE_FILE WATCH_LATER_DIR [EXTRA_PATH START_SEC]

- PATHS_FILE: the clips' absolute paths, one per line (realistic video and music libraries).
- STORE_FILE: Tundrex's store, one 270-byte record per clip in key order: the key (the path
  without its extension, UTF-8, blank-padded to 260 bytes), the entry counted from 1 (int16
  little-endian) and the position in seconds (binary64 little-endian).
- WATCH_LATER_DIR: mpv's watch-later folder, one file per clip named by the MD5 of the path in
  upper-case hex, holding "start=<seconds>" as mpv writes it ("%f").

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


def main():
    count = int(sys.argv[1])
    paths_file, store_file, watch_later = sys.argv[2:5]
    extra = sys.argv[5:7]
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

    os.makedirs(watch_later, exist_ok=True)
    for p, start in zip(paths, starts):
        name = hashlib.md5(p.encode("utf-8")).hexdigest().upper()
        with open(os.path.join(watch_later, name), "w") as out:
            out.write("start=%f\n" % start)


if __name__ == "__main__":
    main()
