#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into tests/fuzz/corpus/<target>/: a few valid
inputs and the edge cases of each format. Run it again after changing a seed; the files are
committed."""
import math
import os
import shutil
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")


def write(target, name, data):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("utf-8")
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def clipkey_linux():
    seeds = {
        "plain-path": "/home/u/Music/Talk.rm",
        "no-extension": "/home/u/Music/Talk",
        "dot-in-folder": "/home/u/Music.2004/Talk",
        "two-extensions": "/home/u/Music/Talk.part1.rm",
        "dot-file": "/home/u/Music/.rm",
        "backslash-is-a-name-character": "/home/u/a\\b.c\\d",
        "file-url": "file:///home/u/Music/Talk.rm",
        "file-url-localhost": "file://localhost/home/u/Talk.ogg",
        "file-url-other-host": "file://server/home/u/Talk.ogg",
        "file-url-escaped-blank": "file:///home/u/My%20Music/Talk.rm",
        "file-url-escaped-slash": "file:///home/u/a%2fb%2F.rm",
        "file-url-utf8": "file:///home/u/%C3%A9t%C3%A9/%E3%83%88%E3%83%BC%E3%82%AF.ogg",
        "file-url-four-byte": "file:///home/u/%F0%9F%8E%B5.mp3",
        "file-url-not-utf8": "file:///home/u/Talk%E9.rm",
        "file-url-overlong": "file:///home/u/%C0%AF.rm",
        "file-url-surrogate": "file:///home/u/%ED%A0%80.rm",
        "file-url-nul": "file:///home/u/a%00b.rm",
        "file-url-cut-escape": "file:///home/u/Talk%2",
        "file-url-bare-percent": "file:///home/u/Talk%",
        "file-url-bad-digit": "file:///home/u/%G0.rm",
        "file-url-no-path": "file://",
        "stream": "rtsp://server/Talk.rm",
        "upper-case-scheme": "FILE:///home/u/Talk.rm",
        "scheme-inside-path": "/home/u/a://b.rm",
        "empty": "",
        "control-character": "/home/u/Ta\tlk.rm",
        "folder": "/home/u/Season.1/",
    }
    for name, text in seeds.items():
        write("clipkey_linux_fuzz", name, text)


def record(key, entry, seconds):
    if isinstance(key, str):
        key = key.encode("utf-8")
    key = key[:260].ljust(260, b" ")
    if isinstance(seconds, bytes):
        return key + struct.pack("<h", entry) + seconds
    return key + struct.pack("<hd", entry, seconds)


def store_load():
    nan_payload = struct.pack("<Q", 0x7FF8DEADBEEF0001)
    seeds = {
        "empty": b"",
        "one-record": record("/home/u/Music/Talk", 2, 754.213),
        "two-records-and-100-bytes": record("/home/u/b", 1, 1.5) + record("/home/u/a", 3, 60.0)
        + bytes(range(100)),
        "short-piece": record("/home/u/a", 1, 0.5)[:269],
        "one-byte-over": record("/home/u/a", 1, 0.5) + b"\x00",
        "full-length-key": record("/" + "k" * 259, 1, 2.0),
        "not-finite": record("/n/nan", 1, math.nan) + record("/n/inf", 1, math.inf)
        + record("/n/-inf", 1, -math.inf) + record("/n/payload", 1, nan_payload),
        "odd-numbers": record("/o/negative-zero", 1, -0.0) + record("/o/subnormal", 1, 5e-324)
        + record("/o/negative", 1, -754.2) + record("/o/huge", 1, 1e300)
        + record("/o/max-ms", 1, 2147483.647) + record("/o/over-ms", 1, 2147483.648),
        "entry-numbers": record("/e/zero", 0, 1.0) + record("/e/minus-one", -1, 1.0)
        + record("/e/min", -32768, 1.0) + record("/e/max", 32767, 1.0),
        "blanks-and-ties": record("   /t/x", 1, 1.0) + record("/t/x", 2, 2.0)
        + record("/t/x   ", 3, 3.0) + record("", 4, 4.0) + record(b"\x00/t/x", 5, 5.0),
        "any-key-bytes": record(bytes(range(256)), 1, 1.0) + record(b"\xff\xfe\x80 ", 2, 2.0)
        + record("/Z", 1, 1.0) + record("/a", 1, 1.0) + record("/\u00e9", 1, 1.0),
    }
    for name, data in seeds.items():
        write("store_load_fuzz", name, data)


def side_file():
    seeds = {
        "entry-and-position": "2,754.213\r\n",
        "whole-seconds": "1,60\r\n",
        "no-line-end": "2,754.213",
        "further-lines": "2,754.213\r\n3,4\r\n",
        "values-on-two-lines": "2\r\n754.213\r\n",
        "blanks": " 2,  .5 \r\n",
        "leading-zero": "2,0.5\r\n",
        "exponent": "32767,1e3\r\n",
        "smallest": "-32768,-1\r\n",
        "entry-too-big": "32768,1\r\n",
        "position-too-big": "1,1e400\r\n",
        "not-a-number": "2,nan\r\n",
        "infinite": "2,inf\r\n",
        "letters": "a,b\r\n",
        "empty": "",
        "entry-only": "2",
        "entry-and-comma": "2,",
        "lf-only": "2,3\n",
    }
    for name, text in seeds.items():
        write("sidefile_fuzz", name, text)
    write("sidefile_fuzz", "binary", bytes(range(256)))
    # The first ten bytes are also an entry and a double to write: the largest double's line.
    write("sidefile_fuzz", "write-largest-seconds", struct.pack("<hd", -1, sys.float_info.max))


def restore():
    # flags (1 side files, 2 cannot save, 4 stream, 8 file URL, 16 side file text given, or
    # with the store no record of the clip,
    # 32 a second record, 64 + 128 16-bit entry numbers), fail mask (1 seek, 2 entry count,
    # 4 entry index, 8 next entry, 16 source), entry count, stored entryNum, stored posSec,
    # [side file text: length byte and bytes], events.
    # Events: 0..5 a play state; 6 n: the player's entry becomes n; 7 w: w & 7 = 0 timer
    # sample (4 more bytes), 1 toggle a failure, 2 forced save, 3 entry count (2 bytes),
    # 4 / 5 an event raised inside the next step / seek (state w >> 3), 6 the window unloads.
    def head(flags, fail, count, entry, seconds):
        data = bytes([flags, fail]) + struct.pack("<hh", count, entry)
        if isinstance(seconds, bytes):
            return data + seconds
        return data + struct.pack("<d", seconds)

    side, raw = 1, 16
    seeds = {
        "first-entry": head(0, 0, 1, 1, 754.2) + bytes([2, 3, 7, 0]) + struct.pack("<I", 1000000)
        + bytes([0, 2, 3, 0]),
        "third-entry": head(0, 0, 3, 3, 12.5) + bytes([2, 3, 3, 7, 0, 0, 0, 0, 1, 0]),
        "playlist-shortened": head(0, 0, 2, 5, 12.5) + bytes([2, 3, 0]),
        "entry-zero": head(0, 0, 3, 0, 9.0) + bytes([2, 0]),
        "entry-min": head(0xC0, 0, 3, -32768, 9.0) + bytes([3, 0]),
        "entry-max": head(0xC0, 0, 32767, 32767, 9.0) + bytes([2, 3, 0]),
        "entry-max-count-unknown": head(0xC0, 2, 3, 32767, 9.0) + bytes([2, 3, 0]),
        "nan": head(0, 0, 1, 1, math.nan) + bytes([2, 0]),
        "infinite": head(0, 0, 1, 1, math.inf) + bytes([3, 0]),
        "negative": head(0, 0, 1, 1, -5.0) + bytes([2, 0]),
        "huge": head(0, 0, 1, 1, 1e300) + bytes([2, 0]),
        "half-millisecond": head(0, 0, 1, 1, 0.0025) + bytes([2, 0]),
        "failing-calls": head(0, 31, 3, 3, 1.0) + bytes([2, 3, 7, 1, 3, 0]),
        "stop-inside-step": head(0, 0, 3, 3, 1.0) + bytes([7, 4, 2, 3, 0, 3]),
        "play-inside-seek": head(0, 0, 1, 1, 1.0) + bytes([7, 5 | (3 << 3), 2, 0]),
        "stream": head(4, 0, 1, 1, 1.0) + bytes([2, 0]),
        "url-source": head(8 | 32, 0, 2, 2, 3.0) + bytes([2, 3, 0]),
        "cannot-save": head(2, 0, 1, 1, 1.0) + bytes([2, 0, 7, 2]),
        "new-clip-saved-then-restored": head(16, 0, 1, 1, 0.0) + bytes([3, 7, 0])
        + struct.pack("<I", 2 * 754213) + bytes([0, 2, 0]),
        "unload-while-playing": head(0, 0, 1, 1, 1.0) + bytes([2, 3, 7, 6, 2, 3, 0]),
        "side-file": head(side, 0, 3, 2, 754.213) + bytes([2, 3, 0]),
        "side-file-raw": head(side | raw, 0, 3, 0, 0.0) + bytes([11]) + b"2,754.213\r\n"
        + bytes([2, 3, 0]),
        "side-file-raw-negative": head(side | raw, 0, 3, 0, 0.0) + bytes([9]) + b"-1,-0.5\r\n"
        + bytes([2, 0]),
        "side-file-unreadable": head(side | raw, 0, 3, 0, 0.0) + bytes([2]) + b"2," + bytes([2, 0]),
    }
    for name, data in seeds.items():
        write("restore_fuzz", name, data)


def fnv64(data):
    value = 0xCBF29CE484222325
    for byte in data:
        value = ((value ^ byte) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return value


def index_entry(key, size, hash_, saved_ms=1, entry=1, seconds=0.0):
    if isinstance(key, str):
        key = key.encode("utf-8")
    body = key[:260].ljust(260, b" ") + struct.pack("<qQqdh", size, hash_, saved_ms, seconds,
                                                     entry) + b"\x00\x00"
    return body + struct.pack("<Q", fnv64(body))


def index_file(entries, count=None):
    head = b"TundrIdx" + struct.pack("<IIQ", 1, 304, len(entries) if count is None else count)
    return head + struct.pack("<Q", fnv64(head)) + b"".join(entries)


def index_read():
    sorted_entries = [index_entry("/m/%d" % k, 1000 + k // 3, k % 3, k) for k in range(12)]
    seeds = {
        "empty": b"",
        "header-only": index_file([]),
        "one": index_file([index_entry("/home/u/Talk", 123456, 0xFEDCBA9876543210, 5, 2, 754.2)]),
        "sorted-twelve": index_file(sorted_entries),
        "unsorted": index_file(list(reversed(sorted_entries))),
        "count-too-large": index_file(sorted_entries[:2], count=1000),
        "damaged-second": index_file([sorted_entries[0], sorted_entries[1][:-1] + b"\x00",
                                      sorted_entries[2]]),
        "equal-prints": index_file([index_entry("/a", 5, 5, 1), index_entry("/b", 5, 5, 2),
                                    index_entry("/c", 5, 5, 3)]),
        "bad-magic": b"TundrIdy" + index_file([sorted_entries[0]])[8:],
    }
    for name, data in seeds.items():
        write("index_read_fuzz", name, data)


def journal_record(index, kind, body):
    head = b"TDXJ" + bytes([kind, 0, 0, 0]) + struct.pack("<Q", index + 1)
    data = head + body.ljust(272, b"\x00")
    return data + struct.pack("<Q", fnv64(data))


def journal_place(index, key, entry=1, seconds=1.0):
    return journal_record(index, 1, record(key, entry, seconds))


def journal_fold(index, device=2049, inode=131, size=270, modified_ns=1700000000000000000):
    return journal_record(index, 2, struct.pack("<QQqq", device, inode, size, modified_ns))


def journal_extended(index, kind, payload):
    parts = [payload[k:k + 235] for k in range(0, len(payload), 235)] or [b""]
    slots = b""
    for part, data in enumerate(parts):
        head = b"TDXJ" + bytes([2, 2, 0, 0]) + struct.pack("<Q", index + part + 1)
        body = struct.pack("<QQqq", 0, 0, -1, 0) + bytes([kind, part, len(parts)])
        body += struct.pack("<H", len(data)) + data
        slot = head + body.ljust(272, b"\x00")
        slots += slot + struct.pack("<Q", fnv64(slot))
    return slots


def text16(data):
    return struct.pack("<H", len(data)) + data


def journal_read():
    three = [journal_place(k, "/home/u/%d" % k, k + 1, 1.5 * k) for k in range(3)]
    seeds = {
        "empty": b"",
        "three-places": b"".join(three),
        "place-fold-place": three[0] + journal_fold(1) + journal_place(2, "/home/u/after"),
        "torn-last": b"".join(three)[:-100],
        "damaged-second": three[0] + three[1][:50] + b"\x01" + three[1][51:] + three[2],
        "out-of-place": three[1] + three[0],
        "unknown-kind": three[0] + journal_record(1, 9, b"") + three[2],
        "zeros-between": three[0] + bytes(296 * 3) + journal_place(4, "/home/u/4"),
        "forget-rekey-print": journal_extended(0, 3, text16(b"/home/u/a"))
        + journal_extended(1, 4, text16(b"/home/u/a") + text16(b"/home/u/b"))
        + journal_extended(2, 5, text16(b"/home/u/b") + struct.pack("<qQ", 4096, 77))
        + journal_place(3, "/home/u/b"),
        "details-three-slots": three[0]
        + journal_extended(1, 6, text16(b"/home/u/a") + text16(b"note") + text16(b"n" * 500))
        + journal_place(4, "/home/u/after"),
    }
    for name, data in seeds.items():
        write("journal_read_fuzz", name, data)


def import_():
    # First byte even: a store to export, import and export again (a count, then for each
    # record a key length - 1, the key, a 16-bit entry, a double, a flag byte whose bit 0 adds
    # a fingerprint: a size shifted right by one and a hash, 64 bits each). Odd: the rest is
    # the text of an import onto a store of three records.
    def stored(key, entry, seconds, print_=None):
        key = key.encode("utf-8") if isinstance(key, str) else key
        data = bytes([len(key) - 1]) + key
        data += struct.pack("<h", entry)
        data += seconds if isinstance(seconds, bytes) else struct.pack("<d", seconds)
        if print_ is None:
            return data + b"\x00"
        return data + b"\x01" + struct.pack("<QQ", print_[0] << 1, print_[1])

    def store(*records):
        return bytes([0, len(records)]) + b"".join(records)

    nan_payload = struct.pack("<Q", 0x7FF8DEADBEEF0001)
    stores = {
        "store-empty": store(),
        "store-one": store(stored("home/u/Talk", 2, 754.213, (123456, 0xFEDCBA9876543210))),
        "store-edges": store(stored("e/min", -32768, -1.7976931348623157e308),
                             stored("e/max", 32767, 1.7976931348623157e308, ((1 << 63) - 1, 0)),
                             stored("e/zero", 0, -0.0), stored("e/tiny", 1, 5e-324)),
        "store-not-numbers": store(stored("n/nan", 1, math.nan), stored("n/inf", 1, math.inf),
                                   stored("n/payload", 3, nan_payload, (10, 1))),
        "store-any-bytes": store(stored(b"\xff\xfe\x80 x", 1, 1.0), stored("caf\u00e9", 1, 2.0),
                                 stored(b"a\tb\x01", 1, 3.0), stored("blank ", 1, 4.0)),
    }
    for name, data in stores.items():
        write("import_fuzz", name, data)

    good = '{"key":"/home/u/Talks/Keynote","entry":4,"position_s":8.25}'
    texts = {
        "text-one": good + "\n",
        "text-export": '{"key":"/home/u/Music/Album","entry":3,"position_s":754.213,'
        '"fingerprint":{"size":4096,"hash":"0123456789abcdef"}}\n'
        '{"key_base64":"L2hvbWUvdS9DYWbp","entry":1,"position_s":null}\n',
        "text-list-json": '{"key":"/a","entry":1,"position_s":1.0,"exists":false}\n',
        "text-blank-and-crlf": "\n  \t\n" + good + "\r\n\r\n",
        "text-later-wins": good + "\n" + good.replace("8.25", "9.5") + "\n",
        "text-trimmed-key": '{"key":"  /a  ","entry":1,"position_s":1}\n',
        "text-nul-junk": good + "\x00junk\n",
        "text-entry-wraps": '{"key":"/a","entry":18446744073709551615,"position_s":1}\n',
        "text-size-wraps": '{"key":"/a","entry":1,"position_s":1,'
        '"fingerprint":{"size":18446744073709551615,"hash":"00000000000000ff"}}\n',
        "text-overflow": '{"key":"/a","entry":1,"position_s":1e400}\n',
        "text-escaped-nul": '{"key":"/a\\u0000b","entry":1,"position_s":1}\n',
        "text-bad-base64": '{"key_base64":"L2E","entry":1,"position_s":1}\n',
        "text-not-an-object": '[1,2]\n"x"\n',
    }
    for name, text in texts.items():
        write("import_fuzz", name, b"\x01" + text.encode("latin-1"))


def playlist_read():
    seeds = {
        "m3u": b"#EXTM3U\n#EXTINF:6,One\na.ogg\nlist.m3u\nother.m3u\nBook\n"
               b"http://example.org/x.ogg\nav://lavfi:sine\n",
        "pls": b'[playlist]\nFile2="b.ogg"\nFile1=list.m3u\nNumberOfEntries=2\n',
        "pls-mime": b"audio/x-scpls\r\n[PlayList]\r\nfile1=Book/\r\n",
        "utf16le": b"\xff\xfe" + "#EXTM3U\na.ogg\nlist.m3u\n".encode("utf-16-le"),
        "utf16be": b"\xfe\xff" + "\U0001f3b5.ogg\nother.m3u\n".encode("utf-16-be"),
        "hls": b"#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXTINF:4,\nseg0.ts\n",
        "eight-bit": b"Caf\xe9.ogg\nfile:///music/%C3%BC.ogg\n../up.ogg\n",
    }
    for name, data in seeds.items():
        write("playlist_read_fuzz", name, data)


def sync_line(body):
    data = body.encode()
    return b"%016x\t" % fnv64(data) + data + b"\n"


def sync_read():
    header = sync_line("H\tTundrex sync 1\tbbbbbbbbbbbbbbbb\tdesktop")
    place = sync_line("C\tbbbbbbbbbbbbbbbb\t1767000000000\t1\tP\t/home/ana/Dune\t400000:1234abcd\t2\t754.213")
    details = sync_line("C\tbbbbbbbbbbbbbbbb\t1767000000001\t2\tD\t/home/ana/Dune\t-\tspeed=1.5"
                        "\tsubtitle_file=/x/a\\x3Db.srt\taudio_track=")
    forget = sync_line("C\tbbbbbbbbbbbbbbbb\t1767000000002\t3\tF\t/home/ana/T\\x09ab\t-")
    seeds = {
        "empty": b"",
        "header-only": header,
        "three-kinds": header + place + details + forget,
        "torn-last": header + place + forget[:20],
        "damaged-middle": header + place[:30] + b"X" + place[31:] + details,
        "no-header": place + forget,
    }
    for name, data in seeds.items():
        write("sync_read_fuzz", name, data)


if __name__ == "__main__":
    shutil.rmtree(CORPUS, ignore_errors=True)
    clipkey_linux()
    store_load()
    index_read()
    import_()
    side_file()
    restore()
    playlist_read()
    journal_read()
    sync_read()
