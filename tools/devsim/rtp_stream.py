"""RTP streaming of a simulated device: an H.264 elementary stream (Annex B, as ffmpeg writes it
with -f h264) cut into access units, packetised by RFC 6184 (single NAL unit packets and FU-A),
or an MPEG-4 Part 2 one (ffmpeg -f m4v) cut into pictures and sent by RFC 3016, or an audio
track: G.711 mu-law (ffmpeg -f mulaw, 8 kHz mono) in 20 ms packets (RFC 3551), or AMR
narrowband (an .amr file as ffmpeg writes it) one 20 ms frame per packet, octet-aligned
(RFC 4867: the mode request, then the frame's table-of-contents byte and speech bits);
each packet carrying the device-status header extension when the script asks for it, sent
'$'-interleaved on the RTSP connection (RFC 2326 10.12) in real time or as fast as possible.

Standard library only, written from the devices' external interface; shares no code with the
client.

The "stream" section of a script step:

  {"file": "/path/clip.h264",       the elementary stream
   "codec": "h264",                  or "mpeg4", "pcmu", "amr" (audio: 50 packets a second on
                                     an 8 kHz clock unless "fps" says otherwise)
   "fps": 25, "channel": 0, "payload_type": 96, "mtu": 1400, "ssrc": 305419896,
   "frames": 0,                      frames to send (0: the whole file; the file repeats)
   "realtime": true,                 pace by fps (false: as fast as the socket takes them)
   "extension": {"on": "all",        "all" packets, "marker" packets only, or "none"
                 "profile": 43981,
                 "items": [ITEM, ...]}}

An ITEM is one status item (FF FE, length, type, value):

  {"item": "stream_info", "width": 320, "height": 240, "type": 0, "level": 10, "flag": 0,
   "attr": 0, "byte8": 0, "field": 0, "sub": 0, "byte11": 0, "format": 1, "byte13": 0,
   "length": 14}                     0x0F00; "length" cuts the value (6..14 bytes)
  {"item": "time", "seconds": 1700000000, "micros": 0, "step_ms": 40}
                                     0x0F01; the time moves by step_ms each frame
  {"item": "time", "clock": "wall"}  0x0F01; the wall-clock time the packet is sent (the
                                     latency probe's frame stamp)
  {"item": "status", "text": "VLOSS:0101;..."}        0x0F02
  {"item": "status_text", "text": "VLOSS:0101;..."}   0x0F22
  {"item": "controls", "text": "DPTZ=ON;..."}         0x0F13
  {"item": "raw", "type": 3863, "hex": "0102"}        any type and value
"""

import struct
import time

STREAM_INFO = 0x0F00
DEVICE_TIME = 0x0F01
STATUS = 0x0F02
CONTROLS = 0x0F13
STATUS_TEXT = 0x0F22


def split_nal_units(data):
    """The NAL units of an Annex B byte stream, without their start codes."""
    units = []
    starts = []
    i = 0
    n = len(data)
    while i + 3 <= n:
        if data[i] == 0 and data[i + 1] == 0 and data[i + 2] == 1:
            starts.append(i + 3)
            i += 3
        else:
            i += 1
    for k, start in enumerate(starts):
        end = starts[k + 1] - 3 if k + 1 < len(starts) else n
        while end > start and data[end - 1] == 0:  # the leading zero of a four-byte start code
            end -= 1
        if end > start:
            units.append(data[start:end])
    return units


def access_units(units):
    """Groups NAL units into frames: the units before a slice, and the slice (one per picture)."""
    frames = []
    current = []
    for unit in units:
        current.append(unit)
        if unit[0] & 0x1F in (1, 5):
            frames.append(current)
            current = []
    return frames


def mpeg4_frames(data):
    """An MPEG-4 Part 2 stream cut into pictures: each VOP with the headers before it."""
    starts = []
    i = 0
    while i + 4 <= len(data):
        if data[i] == 0 and data[i + 1] == 0 and data[i + 2] == 1:
            starts.append(i)
            i += 3
        else:
            i += 1
    frames = []
    begin = 0
    for k, start in enumerate(starts):
        if data[start + 3] != 0xB6:
            continue
        end = starts[k + 1] if k + 1 < len(starts) else len(data)
        frames.append(data[begin:end])
        begin = end
    return frames


# Speech bytes after the header byte of an AMR frame, by frame type (0-7 the modes, 8 SID,
# 15 no data; the others are not sent).
AMR_SPEECH_BYTES = {0: 12, 1: 13, 2: 15, 3: 17, 4: 19, 5: 20, 6: 26, 7: 31, 8: 5, 15: 0}
AMR_MAGIC = b"#!AMR\n"
NO_MODE_REQUEST = 0xF0


def amr_frames(data):
    """An .amr file cut into frames (header byte and speech bytes); stops at a frame type it
    cannot size or a truncated frame."""
    if not data.startswith(AMR_MAGIC):
        return []
    frames = []
    i = len(AMR_MAGIC)
    while i < len(data):
        size = AMR_SPEECH_BYTES.get((data[i] >> 3) & 0x0F)
        if size is None or i + 1 + size > len(data):
            break
        frames.append(data[i:i + 1 + size])
        i += 1 + size
    return frames


def mulaw_packets(data, samples=160):
    """A mu-law byte stream cut into packets of `samples` (the last one may be short)."""
    return [data[i:i + samples] for i in range(0, len(data), samples)]


def item(kind, value):
    return struct.pack(">HHH", 0xFFFE, len(value) + 4, kind) + value


def stream_info(spec):
    value = struct.pack(">BHHBBBBBBBBB", spec.get("type", 0), spec.get("width", 0), spec.get("height", 0),
                        spec.get("level", 0), spec.get("flag", 0), spec.get("attr", 0), spec.get("byte8", 0),
                        spec.get("field", 0), spec.get("sub", 0), spec.get("byte11", 0), spec.get("format", 0),
                        spec.get("byte13", 0))
    return value[: spec.get("length", len(value))]


def send_time_item():
    """The device-time item holding the wall-clock time now: the frame's send stamp."""
    micros = int(time.time() * 1000000)
    return item(DEVICE_TIME, struct.pack(">iI", micros // 1000000, micros % 1000000))


def extension_block(items, frame):
    """The status block of a packet of frame number `frame`."""
    block = b""
    for spec in items:
        kind = spec.get("item")
        if kind == "stream_info":
            block += item(STREAM_INFO, stream_info(spec))
        elif kind == "time" and spec.get("clock") == "wall":
            block += send_time_item()
        elif kind == "time":
            ms = spec.get("micros", 0) // 1000 + frame * spec.get("step_ms", 40)
            seconds = spec.get("seconds", 0) + ms // 1000
            block += item(DEVICE_TIME, struct.pack(">iI", seconds, (ms % 1000) * 1000))
        elif kind in ("status", "status_text", "controls"):
            code = {"status": STATUS, "status_text": STATUS_TEXT, "controls": CONTROLS}[kind]
            block += item(code, spec.get("text", "").encode("latin-1"))
        elif kind == "raw":
            block += item(int(spec["type"]), bytes.fromhex(spec.get("hex", "")))
    block += b"\0" * (-len(block) % 4)
    return block


def rtp_packet(payload, seq, timestamp, marker, config, frame):
    ext = config.get("extension", {})
    on = ext.get("on", "none")
    block = extension_block(ext.get("items", []), frame) if on == "all" or (on == "marker" and marker) else None
    first = 0x80 | (0x10 if block is not None else 0)
    second = (0x80 if marker else 0) | (config.get("payload_type", 96) & 0x7F)
    header = struct.pack(">BBHII", first, second, seq & 0xFFFF, timestamp & 0xFFFFFFFF,
                         config.get("ssrc", 0x12345678))
    if block is not None:
        header += struct.pack(">HH", ext.get("profile", 0xABAC), len(block) // 4) + block
    return header + payload


def packetise(frame_units, mtu):
    """RFC 6184 payloads of one frame: single NAL unit packets, FU-A for the long ones."""
    payloads = []
    for unit in frame_units:
        if len(unit) <= mtu:
            payloads.append(unit)
            continue
        indicator = (unit[0] & 0xE0) | 28
        kind = unit[0] & 0x1F
        rest = unit[1:]
        pieces = [rest[i:i + mtu - 2] for i in range(0, len(rest), mtu - 2)]
        for k, piece in enumerate(pieces):
            header = kind | (0x80 if k == 0 else 0) | (0x40 if k == len(pieces) - 1 else 0)
            payloads.append(bytes([indicator, header]) + piece)
    return payloads


class Streamer:
    """Sends the frames of a script's "stream" section on one connection until told to stop."""

    def __init__(self, config, send, stop, base_dir=""):
        self.config = config
        self.send = send  # bytes -> None; raises OSError when the connection is gone
        self.stop = stop  # threading.Event
        path = config["file"]
        if base_dir and not path.startswith("/"):
            path = base_dir + "/" + path
        with open(path, "rb") as f:
            data = f.read()
        codec = config.get("codec", "h264")
        self.mpeg4 = codec == "mpeg4"
        self.audio = codec in ("pcmu", "amr")
        if codec == "pcmu":
            self.frames = mulaw_packets(data, config.get("samples", 160))
        elif codec == "amr":
            self.frames = [bytes([NO_MODE_REQUEST]) + frame for frame in amr_frames(data)]
        else:
            self.frames = mpeg4_frames(data) if self.mpeg4 else access_units(split_nal_units(data))
        self.sent_frames = 0

    def run(self):
        config = self.config
        fps = float(config.get("fps", 50 if self.audio else 25))
        channel = config.get("channel", 0)
        mtu = config.get("mtu", 1400)
        total = config.get("frames", 0) or len(self.frames)
        realtime = config.get("realtime", True)
        start = time.monotonic()
        seq = config.get("first_seq", 1)
        for number in range(total):
            if self.stop.is_set() or not self.frames:
                return
            if realtime:
                delay = start + number / fps - time.monotonic()
                if delay > 0 and self.stop.wait(delay):
                    return
            units = self.frames[number % len(self.frames)]
            if self.audio:
                payloads = [units]
            elif self.mpeg4:
                payloads = [units[i:i + mtu] for i in range(0, len(units), mtu)]
            else:
                payloads = packetise(units, mtu)
            timestamp = int(number * (8000 if self.audio else 90000) / fps)
            data = bytearray()
            for k, payload in enumerate(payloads):
                # Audio marks only the first packet of the talk spurt.
                marker = number == 0 if self.audio else k == len(payloads) - 1
                packet = rtp_packet(payload, seq, timestamp, marker, config, number)
                data += struct.pack(">cBH", b"$", channel, len(packet)) + packet
                seq += 1
            try:
                self.send(bytes(data))
            except OSError:
                return
            self.sent_frames += 1
