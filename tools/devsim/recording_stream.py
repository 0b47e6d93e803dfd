"""Recorded streams of devsim's recorder: an elementary stream made by ffmpeg cut into frames,
µ-law audio beside it, and the framings in which recorders send a downloaded time range:

  "packets"    PES-like packets with a private header (32 bytes, 104 with "long_header"),
               the byte pairs of the whole stream exchanged on the wire
  "chunked"    the same packet stream in chunks, each behind an 8-byte chunk header
  "h264_tags"  H.264 with a private tag unit (00 00 00 01 1E, tag 0x0F07 or 0x0F0C) in front
               of every frame
  "rtp_ext"    FF FE tag items (time, kind, size, lengths) in front of every frame
  "user_data"  MPEG-4 with a user-data block (00 00 01 B2, tag 0x0F01 time, 0x0F06 sound
               with its length) in front of every frame
  "private_units"  a private unit (00 00 00 01 1E, tag 0x0F07 picture with key flag, size,
               codec, time and the frame's own ms clock; 0x0F0C sound) in front of every frame

When "framing" is not given, a recorder's "download_method" picks it: 1 "h264_tags",
3 "private_units", otherwise "packets".

The "recording" section of the recorder's "download":

  {"framing": "h264_tags", "codec": "h264", "video": "clip.h264", "audio": "clip.ulaw",
   "audio_bytes": 320, "audio_every": 2,   audio frames of audio_bytes after every 2nd picture
   "fps": 25, "start": 1704164645,          device time of the first frame (seconds, UTC);
                                            "request": the download's "start_time"
   "stream_value": 2, "channel": 1, "long_header": false, "chunk": 4096,
   "repeat": 1,                             the clip's pictures this many times over
   "write_size": 2000,                      bytes per write (1 and 7 work, slowly)
   "frame_delay_ms": 0,                     a pause after every frame
   "stall_after": 0,                        stop sending after this many frames, keep the
                                            connection open ("stall_ms", default 60000)
   "close_after": 0,                        close after this many frames (0: after all)
   "jump_after": 0, "jump_seconds": 0,      from this frame on the device time is ahead by
                                            jump_seconds (a clock set forward mid-recording)
   "server_time": false,                    "h264_tags" and "private_units" only: every picture's
                                            tag carries the server part (status, channel, the
                                            server's time), as recorders send it when asked for
                                            "GetServerTime=1"
   "server_offset": 0,                      the server's clock ahead of the device's (seconds)
   "frame_status": 1,                       the status of the picture units
   "status_units": [[3, 19]]}               a status unit (a picture tag of that status, no
                                            picture) before picture 3

Server parts: "h264_tags" stretches the tag to 24 bytes, the status at +6 and the server's
seconds and microseconds (little-endian) at +16 and +20 from the 1E byte; "private_units"
appends 10 bytes behind the picture tag: status, channel, seconds, microseconds (big-endian).

Standard library only; shares no code with the client.
"""

import calendar
import struct
import time


def _starts(data, four_only=False):
    """Offsets of the start codes (00 00 01; 00 00 00 01 when four_only), at the first zero."""
    out = []
    # bytes.find, not a loop over every byte: a 4K key picture is megabytes long.
    i = data.find(b"\x00\x00\x01")
    while i >= 0:
        at = i - 1 if i > 0 and data[i - 1] == 0 else i
        if not four_only or at != i:
            out.append(at)
        i = data.find(b"\x00\x00\x01", i + 3)
    return out


def _split_at(data, cuts):
    cuts = sorted(set(c for c in cuts if 0 < c < len(data)))
    edges = [0] + cuts + [len(data)]
    return [data[a:b] for a, b in zip(edges, edges[1:]) if b > a]


def split_frames(data, codec):
    """The access units of an elementary stream as ffmpeg's parsers cut them."""
    if codec == "mjpeg":
        cuts = [i for i in range(1, len(data) - 2) if data[i] == 0xFF and data[i + 1] == 0xD8 and data[i + 2] == 0xFF]
        return _split_at(data, cuts)
    cuts = []
    have_picture = False
    for at in _starts(data):
        h = at + (4 if data[at + 2] == 0 else 3)
        if h >= len(data):
            break
        if codec == "h264":
            t = data[h] & 0x1F
            vcl = t in (1, 5)
            first = vcl and h + 1 < len(data) and data[h + 1] & 0x80
            opens = t in (6, 7, 8, 9)
        elif codec == "h265":
            t = (data[h] >> 1) & 0x3F
            vcl = t < 32
            first = vcl and h + 2 < len(data) and data[h + 2] & 0x80
            opens = t in (32, 33, 34, 35, 39)
        else:  # mpeg4: a picture (B6) closes a frame; headers open the next
            sc = data[h]
            vcl = sc == 0xB6
            first = vcl
            opens = sc in (0xB0, 0xB3, 0xB5) or sc <= 0x2F
        if have_picture and (opens or first):
            # ffmpeg's HEVC parser leaves a four-byte start code's first zero with the frame before.
            cuts.append(at + 1 if codec == "h265" and data[at + 2] == 0 else at)
            have_picture = False
        if vcl:
            have_picture = True
    return _split_at(data, cuts)


def _pes_time(ms):
    pts = (ms * 90) & 0x1FFFFFFFF
    return bytes([0x21 | ((pts >> 29) & 0x0E), (pts >> 22) & 0xFF, ((pts >> 14) & 0xFE) | 1, (pts >> 7) & 0xFF,
                  ((pts << 1) & 0xFE) | 1])


def _packed22(n):
    return bytes([(n >> 15) & 0x7F, (((n >> 11) & 0xF) << 4) | 0x08 | ((n >> 8) & 7), n & 0xFF])


def _packed_date(t):
    tm = time.gmtime(t)
    y = tm.tm_year - 2000
    b27 = 0x10 if y >= 128 else 0
    y &= 0x3F
    b28 = (y << 2) | (tm.tm_mon >> 2)
    b29 = ((tm.tm_mon & 3) << 6) | (tm.tm_mday << 1) | (tm.tm_hour >> 4)
    b30 = ((tm.tm_hour & 0xF) << 4) | (tm.tm_min >> 2)
    b31 = ((tm.tm_min & 3) << 6) | tm.tm_sec
    return bytes([b27, b28, b29, b30, b31])


def _packet(video, payload, ms, t, long_header, codec):
    head_len = (104 if long_header else 32) if video else 32
    total = len(payload) + (head_len if video else 32)
    h = bytearray(head_len if video else 32)
    # Motion JPEG pictures travel as stream D0, other video as E0, sound as C0.
    h[0:4] = b"\x00\x00\x01" + ((b"\xD0" if codec == "mjpeg" else b"\xE0") if video else b"\xC0")
    h[6] = 0x80
    h[7] = 0x80  # PTS only
    h[8] = 5
    h[9:14] = _pes_time(ms)
    h[20] = 0x53 if (video and long_header) else 0
    h[21:24] = _packed22(0)
    h[24:27] = _packed22(total)
    if video:
        h[27:32] = _packed_date(t)
    return bytes(h) + payload


def _swap_pairs(data):
    if len(data) % 2:
        data += b"\x00"
    out = bytearray(len(data))
    out[0::2] = data[1::2]
    out[1::2] = data[0::2]
    return bytes(out)


def _h264_tag(tag, word, seconds, micros, channel=0, server=None):
    # 1E, the tag id (most significant byte first), then little-endian values; `server`
    # (status, seconds, micros) stretches the tag by the server's time.
    status = server[0] if server else 0
    out = b"\x00\x00\x00\x01\x1E" + struct.pack(">H", tag) + bytes([channel]) + struct.pack("<HBBII", word & 0xFFFF,
                                                                                               status, channel, seconds,
                                                                                               micros)
    if server:
        out += struct.pack("<II", server[1], server[2])
    return out


def _h264_audio_tag(length, seconds, micros, channel=0):
    return b"\x00\x00\x00\x01\x1E\x0F\x0C" + bytes([channel]) + struct.pack("<III", length, seconds, micros)


def _item(tag, value=b""):
    return b"\xFF\xFE" + struct.pack(">HH", 4 + len(value), tag) + value


def _rtp_ext(video, codec, frame_len, seconds, micros, word, width, height):
    items = b""
    if video and codec in ("h264", "h265"):
        items += _item(0x0F07 if codec == "h264" else 0x0F1A,
                       b"\x00" + struct.pack("<H", word) + b"\x00\x00" + struct.pack(">II", seconds, micros))
    else:
        if not video:
            items += _item(0x0F0C)
        items += _item(0x0F01, struct.pack(">II", seconds, micros))
        if video:
            items += _item(0x0F0D, struct.pack("<H", word))
    if video and width and height:
        items += _item(0x0F1C, struct.pack(">HH", width, height))
    ext_len = len(items) + 12
    return items + _item(0x0F0B, struct.pack(">HI", ext_len, frame_len))


def _user_data(video, frame_len, seconds, micros):
    if video:
        return b"\x00\x00\x01\xB2" + struct.pack(">HII", 0x0F01, seconds, micros)
    return b"\x00\x00\x01\xB2" + struct.pack(">HIII", 0x0F06, frame_len, seconds, micros)


_UNIT_CODECS = {"h264": 0, "mjpeg": 1, "mpeg4": 3, "h265": 8}


def is_key(codec, data):
    """Whether a frame decodes by itself."""
    if codec == "mjpeg":
        return True
    for at in _starts(data):
        h = at + (4 if data[at + 2] == 0 else 3)
        if h >= len(data):
            break
        if codec == "h264" and data[h] & 0x1F == 5:
            return True
        if codec == "h265" and 16 <= (data[h] >> 1) & 0x3F <= 21:
            return True
        if codec == "mpeg4" and data[h] == 0xB6 and h + 1 < len(data):
            return data[h + 1] >> 6 == 0
    return False


def _private_unit(video, codec, data, ms, seconds, micros, width, height, channel=1, server=None, key=None):
    """A private unit in front of a frame; numbers big-endian, offsets from the tag. `server`
    (status, seconds, micros) adds a picture's server part."""
    if video:
        t = bytearray(39)
        t[0:2] = b"\x0F\x07"
        t[3] = 0x80 if (is_key(codec, data) if key is None else key) else 0x40
        t[10:14] = struct.pack(">HH", width, height)
        t[14] = channel
        t[18] = _UNIT_CODECS[codec]
        t[19:27] = struct.pack(">II", seconds, micros)
        t[35:39] = struct.pack(">I", ms)
        if server:
            t += bytes([server[0], channel]) + struct.pack(">II", server[1], server[2])
    else:
        t = bytearray(38)
        t[0:2] = b"\x0F\x0C"
        t[2] = channel
        t[3:15] = struct.pack(">III", len(data), seconds, micros)
        t[23:27] = struct.pack(">I", ms)
        t[27] = 3
        t[29:37] = struct.pack(">HIH", 1, 8000, 8)
    return b"\x00\x00\x00\x01\x1E" + bytes(t)


def frames_of(cfg, read):
    """[(video, bytes, ms, seconds, micros)] in sending order; `read` reads a scenario file."""
    codec = cfg.get("codec", "h264")
    video = split_frames(read(cfg["video"]), codec) if cfg.get("video") else []
    audio = read(cfg["audio"]) if cfg.get("audio") else b""
    fps = float(cfg.get("fps", 25))
    start = cfg.get("start")
    start = int(start) if start is not None else calendar.timegm((2024, 1, 2, 3, 4, 5, 0, 0, 0))
    a_bytes = int(cfg.get("audio_bytes", 320))
    a_every = int(cfg.get("audio_every", 1))
    video = video * max(1, int(cfg.get("repeat", 1)))
    jump_after = int(cfg.get("jump_after", 0))
    jump = int(cfg.get("jump_seconds", 0))
    out = []
    a_at = 0
    for k, frame in enumerate(video):
        ms = int(round(k * 1000 / fps))
        seconds = start + ms // 1000 + (jump if jump_after and k >= jump_after else 0)
        out.append((True, frame, ms, seconds, (ms % 1000) * 1000))
        if audio and (k + 1) % a_every == 0 and a_at + a_bytes <= len(audio):
            out.append((False, audio[a_at:a_at + a_bytes], ms, seconds, (ms % 1000) * 1000))
            a_at += a_bytes
    return out


def build(cfg, read):
    """The bytes of each frame as it goes on the wire, in order."""
    framing = cfg.get("framing", "packets")
    codec = cfg.get("codec", "h264")
    word = int(cfg.get("stream_value", 2))
    width = int(cfg.get("width", 0))
    height = int(cfg.get("height", 0))
    server_time = bool(cfg.get("server_time", False))
    if server_time and framing not in ("h264_tags", "private_units"):
        raise ValueError("framing %r has no server part" % framing)
    offset = int(cfg.get("server_offset", 0))
    frame_status = int(cfg.get("frame_status", 1))
    status_units = {}
    for k, status in cfg.get("status_units", []):
        status_units.setdefault(int(k), []).append(int(status))
    pieces = []
    picture = 0
    for video, data, ms, seconds, micros in frames_of(cfg, read):
        if video:
            for status in status_units.get(picture, []) if server_time else []:
                server = (status, seconds + offset, micros)
                if framing == "h264_tags":
                    pieces.append(_h264_tag(0x0F07, word, seconds, micros, server=server))
                else:
                    pieces.append(_private_unit(True, codec, b"", ms, seconds, micros, width, height, server=server,
                                                key=True))
            picture += 1
        server = (frame_status, seconds + offset, micros) if server_time and video else None
        if framing in ("packets", "chunked"):
            pieces.append(_packet(video, data, ms, seconds, cfg.get("long_header", False), codec))
        elif framing == "h264_tags":
            tag = (_h264_tag(0x0F07, word, seconds, micros, server=server) if video
                   else _h264_audio_tag(len(data), seconds, micros))
            pieces.append(tag + data)
        elif framing == "rtp_ext":
            pieces.append(_rtp_ext(video, codec, len(data), seconds, micros, word, width, height) + data)
        elif framing == "user_data":
            pieces.append(_user_data(video, len(data), seconds, micros) + data)
        elif framing == "private_units":
            pieces.append(_private_unit(video, codec, data, ms, seconds, micros, width, height, server=server) + data)
        else:
            raise ValueError("unknown framing %r" % framing)
    return pieces


def wire(cfg, pieces):
    """The frames' bytes as the recorder sends them: one bytes object per frame boundary."""
    framing = cfg.get("framing", "packets")
    if framing == "packets":
        return [_swap_pairs(b"".join(pieces))]
    if framing == "chunked":
        data = _swap_pairs(b"".join(pieces))
        size = int(cfg.get("chunk", 4096)) & ~1
        return [struct.pack("<II", len(data[i:i + size]), 0) + data[i:i + size] for i in range(0, len(data), size)]
    return pieces


def send(conn, cfg, read, sleep=time.sleep):
    """Sends the recording; returns "closed", "stalled" or "done"."""
    units = wire(cfg, build(cfg, read))
    write_size = max(1, int(cfg.get("write_size", 2000)))
    delay = float(cfg.get("frame_delay_ms", 0)) / 1000.0
    stall_after = int(cfg.get("stall_after", 0))
    close_after = int(cfg.get("close_after", 0))
    for k, unit in enumerate(units):
        if stall_after and k >= stall_after:
            return "stalled"
        if close_after and k >= close_after:
            return "closed"
        for i in range(0, len(unit), write_size):
            conn.sendall(unit[i:i + write_size])
        if delay:
            sleep(delay)
    return "done"


if __name__ == "__main__":
    # recording_stream.py CONFIG.json OUT: the wire bytes of a recording, for tests that feed
    # them to the assembler without a connection.
    import json
    import sys

    with open(sys.argv[1]) as f:
        config = json.load(f)

    def _read(name):
        with open(name, "rb") as f:
            return f.read()

    with open(sys.argv[2], "wb") as f:
        f.write(b"".join(wire(config, build(config, _read))))
