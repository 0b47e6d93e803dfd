#!/usr/bin/env python3
"""Recording files (.zkv segments, .idx and .grp indexes) read and made independently of the
client's writer: a check of the writer by a second reading of the file layout.

  zkv_tool.py dump BASE.zkv              every field of every file of the recording, as JSON
                                         (a frame information block of the server-time mode
                                         also read out as frame_status and frame_info_date)
  zkv_tool.py extract BASE.zkv OUT [--audio] [--strip-tags | --strip-private]
                                         the video (or audio) frames joined in recording order
                                         (--strip-tags drops a leading 00 00 00 01 1E tag unit
                                         or MPEG-4 user-data time tag; --strip-private a
                                         leading private 0x0F07 unit)
  zkv_tool.py golden SPEC.json BASE.zkv  writes a recording from a frame list (below)

SPEC: {"product_tag": "QRB", "creation": [y, m0, dow, d, h, mi, s], "start_ts": 1000,
       "end_ts": 1040, "address": [127, 0, 0, 1], "format": 8, "user": "admin",
       "wrap": 4294967295, "last_jump": 0, "channel": 3,
       "segments": [[FRAME, ...], ...]}
FRAME: {"video": true, "kind": 8, "type_code": 4097, "width": 176, "height": 144, "ts": 1000,
        "channel": 3, "ms": 5, "tag": 2, "date": [y, mo, dow, d, h, mi, s, ms] or null,
        "playback_ts": 1000, "hex": "00000001..."}

Standard library only; shares no code with the client.
"""

import calendar
import json
import os
import struct
import sys

VERSION = b"Version=ZKV.0.0.0.2,Verify=0xffffffff"

ITEMS = [  # flag, size, name
    (0x1, 4, "frame_number"), (0x2, 4, "length"), (0x4, 2, "width"), (0x8, 2, "height"),
    (0x10, 4, "timestamp"), (0x20, 1, "channel"), (0x40, 1, "reserved_40"), (0x80, 1, "kind"),
    (0x100, 4, "milliseconds"), (0x200, 8, "reserved_200"), (0x400, 1, "constant_10"),
    (0x800, 1, "reserved_800"), (0x1000, 1, "tag_0f07"), (0x2000, 4, "date_1900"),
    (0x4000, 40, "frame_info"), (0x8000, 16, "reserved_8000"), (0x10000, 4, "playback_timestamp"),
    (0x20000000, 2, "magic"), (0x40000000, 2, "header_length"), (0x80000000, 2, "checksum"),
]


def base_of(path):
    return path[:path.rfind(".")] if "." in os.path.basename(path) else path


def segment_paths(path):
    base = base_of(path)
    out = [(base + ".zkv", base + ".idx")]
    k = 1
    while os.path.exists("%s_%d.zkv" % (base, k)):
        out.append(("%s_%d.zkv" % (base, k), "%s_%d.idx" % (base, k)))
        k += 1
    return out


def read_date(b):
    return list(struct.unpack("<8H", b))


def parse_main(data):
    if len(data) < 80:
        raise ValueError("shorter than the 80-byte header")
    magic, hlen = struct.unpack_from("<HH", data, 0)
    h = {
        "magic": magic, "header_length": hlen,
        "product_tag": data[4:8].rstrip(b"\0").decode("latin-1"),
        "start_date": read_date(data[8:24]), "creation_date": read_date(data[24:40]),
        "start_ts": struct.unpack_from("<I", data, 40)[0], "end_ts": struct.unpack_from("<I", data, 44)[0],
        "frames": struct.unpack_from("<I", data, 48)[0], "address": list(data[52:56]),
        "version": struct.unpack_from("<H", data, 56)[0], "format": data[58], "byte_59": data[59],
        "user": data[60:76].split(b"\0")[0].decode("latin-1"),
        "ext_flags": struct.unpack_from("<I", data, 76)[0],
    }
    at = 80
    f = h["ext_flags"]
    if f & 0x02:
        h["wrap"], h["wrap_pad"] = struct.unpack_from("<II", data, at)
        at += 8
    if f & 0x04:
        h["reserved_04"] = struct.unpack_from("<I", data, at)[0]
        at += 4
    if f & 0x08:
        n = struct.unpack_from("<H", data, at)[0]
        h["text"] = data[at + 2:at + 2 + n].decode("latin-1")
        at += 2 + n
    if f & 0x10:
        h["duration"] = struct.unpack_from("<I", data, at)[0]
        at += 4
    if f & 0x20:
        h["channel"] = data[at]
        at += 1
    if at != (hlen or 80):
        raise ValueError("extension block ends at %d, header length says %d" % (at, hlen))
    if data[at:at + 2] != b"\xFF\xFF":
        raise ValueError("no FF FF behind the header")
    h["first_packet"] = at + 2
    return h


def parse_packet(data, at):
    flags = struct.unpack_from("<I", data, at)[0]
    p = {"offset": at, "flags": flags}
    pos = at + 4
    for flag, size, name in ITEMS:
        if not flags & flag:
            continue
        if name == "checksum":
            p["checksum_ok"] = (sum(data[at:pos]) & 0xFFFF) == struct.unpack_from("<H", data, pos)[0]
        raw = data[pos:pos + size]
        if len(raw) < size:
            raise ValueError("packet at %d cut short" % at)
        p[name] = raw.hex() if size > 4 else int.from_bytes(raw, "little")
        if name == "frame_info":
            # The server-time block: the frame's status at byte 1, a second date at 24-39.
            p["frame_status"] = raw[1]
            p["frame_info_date"] = read_date(raw[24:40])
        pos += size
    if data[pos:pos + 2] != b"\xFF\xFF":
        raise ValueError("packet at %d: no FF FF behind the header" % at)
    p["header_size"] = pos + 2 - at
    p["data"] = data[pos + 2:pos + 2 + p.get("length", 0)]
    if len(p["data"]) != p.get("length", 0):
        raise ValueError("packet at %d: frame cut short" % at)
    return p


def parse_index(data):
    out = []
    for at in range(0, len(data) - len(data) % 36, 36):
        seg, num, off, code = struct.unpack_from("<IIII", data, at)
        out.append({"segment": seg, "number": num, "offset": off, "type_code": code,
                    "date": read_date(data[at + 16:at + 32]), "channel": data[at + 34],
                    "reserved": [data[at + 32], data[at + 33], data[at + 35]]})
    return out


def parse_group(data):
    records, segments, n = struct.unpack_from("<III", data, 0)
    return {"records": records, "segments": segments, "version": data[12:12 + n].decode("latin-1"),
            "index": parse_index(data[12 + n:])}


def segments(path):
    """(zkv path, idx path, header, [packet with raw "data"]) of every segment, in order."""
    for zkv, idx in segment_paths(path):
        with open(zkv, "rb") as f:
            data = f.read()
        head = parse_main(data)
        packets = []
        at = head["first_packet"]
        while at < len(data):
            p = parse_packet(data, at)
            at += p["header_size"] + len(p["data"])
            packets.append(p)
        yield zkv, idx, head, packets


def dump(path):
    out = {"segments": []}
    for zkv, idx, head, packets in segments(path):
        for p in packets:
            p["data"] = p["data"].hex()
        seg = {"file": os.path.basename(zkv), "header": head, "packets": packets}
        if os.path.exists(idx):
            with open(idx, "rb") as f:
                seg["index"] = parse_index(f.read())
        out["segments"].append(seg)
    grp = base_of(path) + ".grp"
    if os.path.exists(grp):
        with open(grp, "rb") as f:
            out["group"] = parse_group(f.read())
    return out


def _strip_tag(frame, private=False):
    if private:
        if frame[:7] != b"\x00\x00\x00\x01\x1E\x0F\x07" or len(frame) < 5 + 39:
            return frame
        # A private unit: 39 bytes from its tag, a block of its own length when flag 0x20 says so.
        end = 39
        if frame[5 + 17] & 0x20:
            end = 43 + struct.unpack_from(">I", frame, 5 + 39)[0]
        return frame[5 + end:]
    if frame[:5] == b"\x00\x00\x00\x01\x1E":
        return frame[4 + 16:]
    if frame[:6] == b"\x00\x00\x01\xB2\x0F\x01":
        return frame[14:]
    return frame


def extract(path, audio=False, strip_tags=False, strip_private=False):
    parts = []
    for _, _, _, packets in segments(path):
        for p in packets:
            if bool(p["flags"] & 0x4) == audio:
                continue
            frame = p["data"]
            if strip_tags or strip_private:
                frame = _strip_tag(frame, strip_private)
            parts.append(frame)
    return b"".join(parts)


# --- Golden files, built from the layout tables alone.

def seconds_1900(date):
    if not date:
        return 0
    t = calendar.timegm((date[0], date[1], date[3], date[4], date[5], date[6], 0, 0, 0))
    return (t + 2208988800) & 0xFFFFFFFF


def packet_bytes(fr, number):
    video = fr["video"]
    items = [(0x1, struct.pack("<I", number)), (0x2, struct.pack("<I", len(bytes.fromhex(fr["hex"]))))]
    if video:
        items += [(0x4, struct.pack("<H", fr["width"])), (0x8, struct.pack("<H", fr["height"]))]
    items += [(0x10, struct.pack("<I", fr["ts"])), (0x20, bytes([fr["channel"]])), (0x80, bytes([fr["kind"]])),
              (0x100, struct.pack("<I", fr.get("ms", 0)))]
    if video:
        items.append((0x400, b"\x0a"))
        if fr.get("tag", 0):
            items.append((0x1000, bytes([fr["tag"]])))
    items += [(0x2000, struct.pack("<I", seconds_1900(fr.get("date")))),
              (0x10000, struct.pack("<I", fr.get("playback_ts", 0)))]
    flags = 0x20000000 | 0x40000000 | 0x80000000
    for flag, _ in items:
        flags |= flag
    body = b"".join(v for _, v in items) + struct.pack("<H", 0x5A4B)
    length = 4 + len(body) + 2 + 2
    head = struct.pack("<I", flags) + body + struct.pack("<H", length)
    head += struct.pack("<H", sum(head) & 0xFFFF) + b"\xFF\xFF"
    return head + bytes.fromhex(fr["hex"])


def golden(spec, path):
    base = base_of(path)
    grp_records = []
    running = 0
    for k, frames in enumerate(spec["segments"]):
        zkv = path if k == 0 else "%s_%d.zkv" % (base, k)
        idx = base + ".idx" if k == 0 else "%s_%d.idx" % (base, k)
        ext = struct.pack("<II", spec["last_jump"], 0)
        flags = 0x02
        if spec.get("channel", 0):
            ext += bytes([spec["channel"]])
            flags |= 0x20
        first = frames[0]
        start = bytes(16)
        if first.get("date"):
            start = struct.pack("<8H", *first["date"])
        creation = struct.pack("<8H", *(spec["creation"] + [0]))
        user = spec["user"].encode()[:16].ljust(16, b"\0")
        tag = spec["product_tag"].encode().ljust(4, b"\0")
        head = (struct.pack("<HH", 0x5A4B, 80 + len(ext)) + tag + start + creation +
                struct.pack("<III", spec["start_ts"][k], spec["end_ts"][k], len(frames)) + bytes(spec["address"]) +
                struct.pack("<HBB", 44, spec["format"], 1) + user + struct.pack("<I", flags))
        data = head + ext + b"\xFF\xFF"
        index = b""
        for n, fr in enumerate(frames, 1):
            running += 1
            rec = struct.pack("<IIII", k, n, len(data), fr["type_code"])
            rec += struct.pack("<8H", *fr["date"]) if fr.get("date") else bytes(16)
            rec += bytes([0, 0, fr["channel"], 0])
            index += rec
            grp_records.append(rec[:4] + struct.pack("<I", running) + rec[8:])
            data += packet_bytes(fr, n)
        with open(zkv, "wb") as f:
            f.write(data)
        with open(idx, "wb") as f:
            f.write(index)
    with open(base + ".grp", "wb") as f:
        f.write(struct.pack("<III", running, len(spec["segments"]), len(VERSION)) + VERSION + b"".join(grp_records))


def main(argv):
    if len(argv) >= 3 and argv[1] == "dump":
        json.dump(dump(argv[2]), sys.stdout, indent=1)
        return 0
    if len(argv) >= 4 and argv[1] == "extract":
        with open(argv[3], "wb") as f:
            f.write(extract(argv[2], "--audio" in argv, "--strip-tags" in argv, "--strip-private" in argv))
        return 0
    if len(argv) >= 4 and argv[1] == "golden":
        with open(argv[2]) as f:
            golden(json.load(f), argv[3])
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv))
    except (ValueError, struct.error, OSError) as e:
        sys.stderr.write("zkv_tool: %s\n" % e)
        sys.exit(1)
