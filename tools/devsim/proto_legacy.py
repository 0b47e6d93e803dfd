"""devsim's legacy device: the older HTTP interface with one request per connection (login,
device information, binary configuration blocks, picture settings, RS-485 pass-through) and
the binary unit stream of /Getvideo.cgi. Listener protocol "legacy"; its section is named by
the listener. Every key is optional; README.md lists them.

  {"user": "admin", "password": "admin123",      # Basic account; an empty password admits ":"
   "server_header": true,                        # "NSERVER: KORVEL" (or this text as the line)
   "status_lines": true,                         # text bodies open with "0" and "OK"
   "separator": "\n",                            # between login lines (";" works too)
   "login": {"Session-ID": "...", ...},          # over the defaults; null leaves a line out
   "device_info": {"LIFETIME": 0, ...},          # over the defaults; null leaves a line out
   "masters": [{"id": 1, "type": 1}], "link_device": null,
   "slaves": [{"id": 1, "type": 1, "protocol": 0}], "retr": false,
   "capability": 3, "title": "DVR16CH", "turbo_step": 1,
   "blocks": {"IP": {"hex": "..."} | {"b64": "..."} | {"set": {"16": [80, 0]}}},
   "color": {"CON": 128, "BRI": 0, "HUE": 0}, "hdd_b64": "...", "channels": 16,
   "stream": {...},                              # the /Getvideo.cgi unit stream, below
   "refuse_reconnect": {"after": 1, "how": "401" | "close", "times": null,
                        "paths": ["/Login.cgi", "/Getvideo.cgi"]},
   "overrides": {"/Login.cgi": RESPONSE or [RESPONSE, ...]}}   # merged over devsim's reply

The stream section:
  {"codec": "mjpeg" | "mpeg4" | "h264",          # default from the login's Stream-Format
   "source": "clip.mjpeg",                       # beside the scenario; else ffmpeg makes one
   "size": "640x480", "fps": 25, "clip_frames": 50, "q": 8,
   "header": "auto" | "old" | "new",             # auto: new after a device information with NEWHR=2
   "new_version": 2, "start": "2024-01-02 03:04:05" | seconds | "now",
   "fields": {"quality": 1, "value_a": 0, "value_b": 0, "value_c": 0, "value_d": 1, ...},
   "pace": true, "write_size": 0, "reply_header": "",
   "stall_after": 0, "stall_seconds": 0, "drop_after": 0,
   "garbled": [{"before": 3, "kind": "no_start" | "bad_version" | "oversized" | "short" | "data"}]}
"""

import base64
import calendar
import os
import socket
import struct
import subprocess
import tempfile
import threading
import time

import proto_http
import recording_stream

TRANSPORT = "tcp"

OPTION_NAMES = {0: "ALL", 1: "INF", 2: "IP", 3: "SECURE", 4: "DNS", 5: "SMTP", 6: "FTP", 7: "PPPOE",
                8: "SYSTEM", 9: "SNTP", 10: "IMG", 11: "RS485", 12: "ALARM", 13: "ONLINE", 14: "DVRLIVE",
                15: "DVROSD", 16: "DVRREC", 17: "PERI"}
BLOCK_SIZES = {"INF": 44, "IP": 24, "SECURE": 196, "DNS": 12, "SMTP": 440, "FTP": 104, "PPPOE": 68,
               "SYSTEM": 36, "SNTP": 36, "RS485": 124, "ALARM": 24, "ONLINE": 120, "DVRLIVE": 772,
               "DVRREC": 132}
# Where each block sits in the reply of option "ALL"; the gaps between them are zero.
ALL_LAYOUT = (("INF", 0), ("IP", 44), ("SECURE", 68), ("DNS", 264), ("SMTP", 276), ("FTP", 716),
              ("PPPOE", 820), ("SYSTEM", 888), ("SNTP", 924), ("RS485", 972), ("ALARM", 1096),
              ("DVRLIVE", 1120), ("DVRREC", 1912), ("ONLINE", 2044))
ALL_SIZE = 2164

LOGIN_DEFAULTS = (
    ("Session-ID", "5A3C9D01"), ("Product-Name", "DVR 16CH"), ("Product-ID", "DV16"),
    ("Product-ID-Minor", None), ("Firmware-Version", "1050"), ("MAC-Address", "00:11:22:33:44:55"),
    ("User-Level", "SUPERVISOR"), ("Video-System", "PAL"), ("Life-Time", "INFINITE"),
    ("Device-Title", "DVR16CH"), ("Stream-Format", "MJPG"), ("Server-Language", "ENGLISH"),
    ("Product-ShortName", "None"), ("Video-NbrOfSources", "16"), ("Audio-NbrOfSources", "4"),
    ("Capability", None))
INFO_DEFAULTS = (("LIFETIME", 0), ("MULTICH", 16), ("VIDEOMODE", 1), ("USERLEVEL", 0),
                 ("BOOT-VERSION", "B1.02"), ("2041-VERSION", "V2.41"), ("FPGA-VERSION", "F1.07"))
FORMAT_CODECS = {"MJPG": "mjpeg", "MPEG4": "mpeg4", "H264": "h264"}
DEFAULT_START = calendar.timegm((2024, 1, 2, 3, 4, 5, 0, 0, 0))


# --- requests -------------------------------------------------------------------------------

def _pairs(query):
    """The query's parameters as sent, in order (the device does not decode them)."""
    out = []
    for item in query.split("&"):
        if item:
            name, _, value = item.partition("=")
            out.append((name, value))
    return out


def _merged(defaults, given):
    """The scenario's values over the defaults, in the defaults' order, then its own keys; a
    null value leaves its key out."""
    values = dict(defaults)
    values.update(given)
    order = [k for k, _ in defaults] + [k for k in given if k not in dict(defaults)]
    return [(k, values[k]) for k in order if values[k] is not None]


def _login_values(cfg):
    return _merged(LOGIN_DEFAULTS, cfg.get("login", {}))


def session_id(cfg):
    return dict(_login_values(cfg)).get("Session-ID", "")


def _head_lines(cfg):
    return ["0", "OK"] if cfg.get("status_lines", True) else []


def _login_body(cfg):
    lines = _head_lines(cfg) + ["%s=%s" % kv for kv in _login_values(cfg)]
    return (cfg.get("separator", "\n").join(lines) + "\n").encode("latin-1")


def _info_body(cfg):
    info = _merged(INFO_DEFAULTS, cfg.get("device_info", {}))
    lines = _head_lines(cfg) + ["%s=%s" % kv for kv in info if kv[0] == "LIFETIME"]
    if cfg.get("link_device") is not None:
        lines.append("LINKDEVICE=%s" % cfg["link_device"])
    else:
        masters = cfg.get("masters", [{"id": 1, "type": 1}])
        lines.append("MASTERNUM=%d" % len(masters))
        for m in masters:
            lines += ["MID=%s" % m.get("id", 1), "MTYPE=%s" % m.get("type", 1)]
    if cfg.get("retr"):
        lines.append("RETR=1")
    lines += ["%s=%s" % kv for kv in info if kv[0] != "LIFETIME"]
    slaves = cfg.get("slaves", [])
    if slaves:
        lines.append("SLAVENUM=%d" % len(slaves))
        for s in slaves:
            lines += ["SID=%s" % s.get("id", 1), "STYPE=%s" % s.get("type", 1),
                      "SPROTOCOL=%s" % s.get("protocol", 0)]
    return ("\n".join(lines) + "\n").encode("latin-1")


def _authorised(cfg, headers):
    user, password = cfg.get("user", "admin"), cfg.get("password", "admin123")
    given = proto_http.basic_credentials(headers.get("authorization", ""))
    if given is None:
        return False
    # A client with an empty password logs in, and asks from then on, with the lone colon.
    return given == "%s:%s" % (user, password) or (given == ":" and (not user or not password))


def _reply(cfg, body, content_type="text/plain", status=200):
    headers = []
    server = cfg.get("server_header", True)
    if server:
        name, _, value = (server if isinstance(server, str) else "NSERVER: KORVEL").partition(":")
        headers.append([name.strip(), value.strip()])
    return {"status": status, "headers": headers, "content_type": content_type,
            "body_b64": base64.b64encode(body).decode("ascii")}


_BODY_KEYS = ("body", "body_lines", "body_file", "jpeg", "oversized", "raw", "raw_b64")


def _override(ctx, path, resp):
    """The scenario's override of a path merged over devsim's own reply (a list, one per hit)."""
    entry = proto_http.override_entry(ctx, path, "legacy-hits")
    if not entry:
        return resp
    merged = dict(resp)
    if any(k in entry for k in _BODY_KEYS):
        merged.pop("body_b64", None)
    merged.update(entry)
    return merged


# --- configuration blocks -----------------------------------------------------------------

def _text(text, size):
    """A zero-terminated text field of `size` bytes."""
    return text.encode("latin-1")[:size - 1].ljust(size, b"\0")


def _default_block(cfg, name):
    b = bytearray(BLOCK_SIZES[name])
    channels = int(cfg.get("channels", 16))
    login = dict(_login_values(cfg))
    if name == "INF":
        struct.pack_into("<I", b, 20, int(cfg.get("capability", 3)))
        mac = login.get("MAC-Address", "00:11:22:33:44:55").split(":")
        b[36:42] = bytes(int(x, 16) for x in (mac + ["0"] * 6)[:6])
        b[43] = int(cfg.get("turbo_step", 1))
    elif name == "IP":
        b[4:8] = bytes([192, 168, 1, 100])
        b[8:12] = bytes([255, 255, 255, 0])
        b[12:16] = bytes([192, 168, 1, 1])
        struct.pack_into("<H", b, 16, 80)
    elif name == "SECURE":
        b[2] = 5
        b[4:8] = bytes([1, 2, 3, 4])
        b[8:24] = _text(cfg.get("user", "admin"), 16)
        b[88:104] = _text(cfg.get("password", "admin123"), 16)
        b[168] = 30
        struct.pack_into("<i", b, 176, -1)
    elif name == "DNS":
        b[4:8] = bytes([192, 168, 1, 1])
    elif name == "FTP":
        struct.pack_into("<H", b, 100, 21)
    elif name == "SYSTEM":
        b[20:28] = cfg.get("title", "DVR16CH").encode("latin-1")[:8].ljust(8, b"\0")
    elif name == "RS485":
        for c in range(16):
            b[12 + c] = c + 1
            struct.pack_into("<I", b, 60 + 4 * c, 2400)
    elif name == "ALARM":
        struct.pack_into("<H", b, 6, 10)
    elif name == "DVRLIVE":
        for c in range(channels):
            b[4 + c] = b[20 + c] = b[36 + c] = b[52 + c] = 128
            b[116 + 6 * c:122 + 6 * c] = ("CAM%02d" % (c + 1)).encode().ljust(6, b"\0")
    elif name == "DVRREC":
        for c in range(channels):
            b[20 + c] = 1
    elif name == "ONLINE":
        b[0:16] = _text(cfg.get("user", "admin"), 16)
        b[16:20] = bytes([127, 0, 0, 1])
        b[20] = 30
    return b


def _initial_block(cfg, name):
    """A block of a laid-out option keeps its size: "hex" or "b64" bytes replace its start; an
    option of the scenario's own is those bytes."""
    entry = cfg.get("blocks", {}).get(name, {})
    b = _default_block(cfg, name) if name in BLOCK_SIZES else bytearray()
    given = bytes.fromhex(entry["hex"]) if "hex" in entry else base64.b64decode(entry.get("b64", ""))
    if name in BLOCK_SIZES:
        given = given[:len(b)]
    b[:len(given)] = given
    for offset, values in entry.get("set", {}).items():
        values = values if isinstance(values, list) else [values]
        b[int(offset):int(offset) + len(values)] = bytes(values)
    return b


def blocks(ctx):
    """The device's configuration blocks by option name; callers hold ctx.state_lock."""
    store = ctx.state.get(("legacy-blocks", ctx.name))
    if store is None:
        store = {n: _initial_block(ctx.config, n) for n in list(BLOCK_SIZES) + list(ctx.config.get("blocks", {}))}
        ctx.state[("legacy-blocks", ctx.name)] = store
    return store


def _get_block(ctx, name):
    with ctx.state_lock:
        store = blocks(ctx)
        if name == "ALL":
            out = bytearray(ALL_SIZE)
            for part, at in ALL_LAYOUT:
                data = store[part][:BLOCK_SIZES[part]]
                out[at:at + len(data)] = data
            return bytes(out)
        return bytes(store[name]) if name in store else None


def _set_block(ctx, name, body):
    """A written block replaces the stored one over the written length."""
    with ctx.state_lock:
        store = blocks(ctx)
        if name == "ALL":
            for part, at in ALL_LAYOUT:
                piece = body[at:at + BLOCK_SIZES[part]]
                store[part][:len(piece)] = piece
            return True
        if name not in store:
            return False
        block = store[name]
        size = len(block) or len(body)
        block[:min(len(body), size)] = body[:size]
        return True


def _color_text(ctx):
    with ctx.state_lock:
        color = ctx.state.setdefault(("legacy-color", ctx.name),
                                     dict({"CON": 128, "BRI": 0, "HUE": 0}, **ctx.config.get("color", {})))
        return ("".join("%s=%s\n" % kv for kv in color.items())).encode("latin-1")


def _set_color(ctx, params):
    _color_text(ctx)
    with ctx.state_lock:
        color = ctx.state[("legacy-color", ctx.name)]
        for name, value in params:
            if name in ("CON", "BRI", "HUE"):
                color[name] = value


# --- the unit stream ----------------------------------------------------------------------

_clip_lock = threading.Lock()
_clips = {}


def _cache_dir():
    return os.environ.get("DEVSIM_CACHE") or os.path.join(tempfile.gettempdir(), "devsim-cache-%d" % os.getuid())


def _make_clip(codec, size, fps, frames, q):
    """An ffmpeg test picture clip in the cache, made once and shared by later runs."""
    ext = {"mjpeg": "mjpeg", "mpeg4": "m4v", "h264": "h264"}[codec]
    folder = _cache_dir()
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "legacy-%s-%s-%s-%d-q%d.%s" % (codec, size, fps, frames, q, ext))
    if os.path.exists(path):
        return path
    encode = {"mjpeg": ["-c:v", "mjpeg", "-pix_fmt", "yuvj420p", "-q:v", str(q), "-f", "mjpeg"],
              "mpeg4": ["-c:v", "mpeg4", "-q:v", str(q), "-g", str(int(fps)), "-bf", "0", "-f", "m4v"],
              "h264": ["-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", str(int(fps)),
                       "-bf", "0", "-f", "h264"]}[codec]
    part = "%s.%d-%d.part" % (path, os.getpid(), threading.get_ident())
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                    "testsrc=size=%s:rate=%s" % (size, fps), "-frames:v", str(frames)] + encode + [part],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=120)
    os.replace(part, path)
    return path


def split(data, codec):
    """The pictures of a clip: JPEGs by their start marker, elementary streams as ffmpeg cuts them."""
    if codec != "mjpeg":
        return recording_stream.split_frames(data, codec)
    cuts = []
    at = data.find(b"\xff\xd8\xff")
    while at >= 0:
        cuts.append(at)
        at = data.find(b"\xff\xd8\xff", at + 3)
    edges = cuts + [len(data)]
    return [data[a:b] for a, b in zip(edges, edges[1:]) if b > a]


def stream_codec(cfg):
    s = cfg.get("stream", {})
    return s.get("codec") or FORMAT_CODECS.get(dict(_login_values(cfg)).get("Stream-Format", "MJPG"), "mjpeg")


def frames(ctx):
    """The pictures the stream repeats, read from the scenario's file or made by ffmpeg."""
    s = ctx.config.get("stream", {})
    codec = stream_codec(ctx.config)
    if s.get("source"):
        key = os.path.join(ctx.base_dir, s["source"])
    else:
        key = (codec, s.get("size", "640x480"), s.get("fps", 25), int(s.get("clip_frames", 50)), int(s.get("q", 8)))
    with _clip_lock:
        if key not in _clips:
            path = key if isinstance(key, str) else _make_clip(*key)
            with open(path, "rb") as f:
                _clips[key] = split(f.read(), codec)
        return _clips[key]


def _prepare(ctx):
    try:
        frames(ctx)
    except Exception as e:  # the stream request reports it again
        ctx.log("stream pictures: %r" % e)


def packed_date(t):
    tm = time.gmtime(t)
    return (tm.tm_sec | tm.tm_min << 6 | tm.tm_hour << 12 | tm.tm_mday << 17 | tm.tm_mon << 22 |
            (tm.tm_year - 2000) << 26)


def _start(s):
    start = s.get("start")
    if start is None:
        return DEFAULT_START
    if start == "now":
        return int(time.time())
    if isinstance(start, str):
        return calendar.timegm(time.strptime(start, "%Y-%m-%d %H:%M:%S"))
    return int(start)


def old_header(length, fields):
    """The old unit header: a flag word and the fields it announces, all little-endian."""
    flags, tail = 0x1, struct.pack("<I", length)
    for bit, key, fmt in ((1, "block", None), (2, "reserved2", "<H"), (3, "value_e", "<B"), (4, "quality", "<B"),
                          (5, "time", "<I"), (6, "value_d", "<B"), (7, "value_a", "<H"), (8, "value_b", "<H"),
                          (9, "reserved9", "<H"), (11, "value_f", "<B"), (13, "date", "<I")):
        if fields.get(key) is None:
            continue
        flags |= 1 << bit
        tail += bytes.fromhex(fields[key]).ljust(16, b"\0")[:16] if fmt is None else struct.pack(fmt, fields[key])
    if fields.get("attribute"):
        flags |= 1 << 12
    return struct.pack("<I", flags) + tail


def new_header(length, fields, version=2):
    """The new unit header (version 1 or 2): fixed part, then the fields its flags announce."""
    flags, tail = 0, b""
    for bit, key, fmt in ((1, "value_b", "<H"), (2, "value_a", "<H"), (3, "value_c", "<H"), (4, "sequence", "<H"),
                          (5, "time", "<I"), (6, "date", "<I"), (7, "block", None), (8, "quality", "<B"),
                          (9, "value_g", "<H"), (10, "value_h", "<H")):
        if fields.get(key) is None:
            continue
        flags |= 1 << bit
        tail += bytes.fromhex(fields[key]).ljust(16, b"\0")[:16] if fmt is None else struct.pack(fmt, fields[key])
    ext = fields.get("extension")
    if ext:
        data = bytes.fromhex(ext.get("hex", ""))
        flags |= 1 << 13
        tail += struct.pack("<BBH", ext.get("kind", 0x32), len(data), ext.get("flags", 0)) + data
    nibbles = (fields.get("value_d") or 0) & 0x0F | (fields.get("nibble_high", 0) & 0x0F) << 4
    if version == 1:
        fixed = struct.pack("<HH", 1, length & 0xFFFF)
    else:
        fixed = struct.pack("<HHI", version, 0, length)
    return fixed + struct.pack("<BBH", nibbles, fields.get("nibble", 0), flags) + tail


def unit(data, k, s, new, start):
    """The k-th unit of the stream: a header in the chosen form and the frame's bytes."""
    fps = float(s.get("fps", 25))
    ms = int(round(k * 1000 / fps))
    fields = dict(s.get("fields", {}))
    fields.setdefault("time", ms // 5)
    fields.setdefault("date", packed_date(start + ms // 1000))
    if new:
        fields.setdefault("sequence", (k + 1) & 0xFFFF)
        return new_header(len(data), fields, int(s.get("new_version", 2))) + data
    return old_header(len(data), fields) + data


def _garbled(entry, k, s, new, start):
    """An extra unit for resync tests: "no_start" (data without a frame start), "bad_version"
    (a new header of version 3), "oversized" (a JPEG start and `size` bytes, 80,000 by default),
    "short" (a JPEG start and `size` bytes, 8 by default: shorter than a first read) or "data"
    (the `hex` bytes)."""
    kind = entry.get("kind", "no_start")
    if kind == "bad_version":
        junk = bytes((0x5A + i) & 0x7F for i in range(400))
        return struct.pack("<HHI", 3, 0, len(junk)) + struct.pack("<BBH", 0, 0, 0) + junk
    if kind in ("oversized", "short"):
        size = int(entry.get("size", 80000 if kind == "oversized" else 8))
        data = (b"\xff\xd8\xff\xe0" + b"\0" * size)[:size]
    elif kind == "data":
        data = bytes.fromhex(entry.get("hex", ""))
    else:
        data = bytes((0x5A + i) & 0x7F for i in range(400))  # no frame start anywhere near its front
    return unit(data, k, s, new, start)


def _wait_or_gone(conn, ctx, seconds):
    """Sends nothing for `seconds`; False when the client went away meanwhile."""
    end = time.monotonic() + seconds
    conn.settimeout(0.1)
    while time.monotonic() < end and not ctx.stopping.is_set():
        try:
            if not conn.recv(65536):
                return False
        except socket.timeout:
            continue
        except OSError:
            return False
    return True


def _stream(ctx, conn, peer):
    cfg = ctx.config
    s = cfg.get("stream", {})
    pictures = frames(ctx)
    if not pictures:
        ctx.log("%s stream: the clip holds no pictures" % peer)
        return
    with ctx.state_lock:
        asked_new = ctx.state.get(("legacy-newhr", ctx.name), False)
        n = ctx.state.get(("legacy-streams", ctx.name), 0) + 1
        ctx.state[("legacy-streams", ctx.name)] = n
    form = s.get("header", "auto")
    new = form == "new" or (form == "auto" and asked_new)
    start = _start(s)
    ctx.log("%s stream %d: %s, %s header, %d pictures" % (peer, n, stream_codec(cfg), "new" if new else "old",
                                                          len(pictures)))
    if not new and max(len(p) for p in pictures) + 64 > 0xFFFF:
        ctx.log("%s stream %d: pictures of more than 64 KiB do not fit the old header's unit total" % (peer, n))
    if s.get("reply_header"):
        conn.sendall(s["reply_header"].encode("latin-1"))
    interval = 1.0 / float(s.get("fps", 25)) if s.get("pace", True) else 0
    write_size = int(s.get("write_size", 0))
    stall_after, drop_after = int(s.get("stall_after", 0)), int(s.get("drop_after", 0))
    garbled = {int(g.get("before", 0)): g for g in s.get("garbled", [])}
    k = 0
    try:
        while not ctx.stopping.is_set():
            if drop_after and k >= drop_after:
                ctx.log("%s stream %d: dropped after %d frames" % (peer, n, k))
                return
            if stall_after and k == stall_after:
                ctx.log("%s stream %d: stalls %ss after %d frames" % (peer, n, s.get("stall_seconds", 0), k))
                if not _wait_or_gone(conn, ctx, float(s.get("stall_seconds", 0))):
                    break
                stall_after = 0
            data = b""
            if k in garbled:
                data = _garbled(garbled.pop(k), k, s, new, start)
            data += unit(pictures[k % len(pictures)], k, s, new, start)
            step = write_size if write_size > 0 else len(data)
            for i in range(0, len(data), step):
                conn.sendall(data[i:i + step])
            k += 1
            if interval:
                ctx.stopping.wait(interval)
    except OSError:
        pass
    ctx.log("%s stream %d: ended after %d frames" % (peer, n, k))


# --- the connection -----------------------------------------------------------------------

def _refused(ctx, path):
    rule = ctx.config.get("refuse_reconnect")
    if not rule or path not in rule.get("paths", ["/Login.cgi", "/Getvideo.cgi"]):
        return None
    with ctx.state_lock:
        if ctx.state.get(("legacy-streams", ctx.name), 0) < int(rule.get("after", 1)):
            return None
        refused = ctx.state.get(("legacy-refused", ctx.name), 0)
        if rule.get("times") is not None and refused >= int(rule["times"]):
            return None
        ctx.state[("legacy-refused", ctx.name)] = refused + 1
    return str(rule.get("how", "401"))


def _record(ctx, peer, req, name):
    """The query and the body of a request, each an item of its own for tests to read back."""
    with ctx.state_lock:
        ctx.state.setdefault(("legacy-requests", ctx.name), []).append(
            {"path": req["path"], "params": _pairs(req["query"]), "body": req["body"]})
    ctx.capture.record(ctx.name, peer, req["query"].encode("latin-1"), kind=name + "-query", note=req["path"])
    if req["body"]:
        ctx.capture.record(ctx.name, peer, req["body"], kind=name + "-body", note=req["path"])


def _answer(ctx, req):
    """devsim's reply to a request other than the stream, as an http RESPONSE."""
    cfg = ctx.config
    path = req["path"]
    params = _pairs(req["query"])
    values = dict(params)
    unauthorised = {"status": 401, "headers": [["WWW-Authenticate", 'Basic realm="KORVEL"']],
                    "body": "401 Unauthorized\n"}
    if not _authorised(cfg, req["headers"]):
        return unauthorised
    if path == "/Login.cgi":
        # The account travels in the query too; what is there must be the account.
        if values.get("Username", cfg.get("user", "admin")) != cfg.get("user", "admin") or \
                values.get("Password", cfg.get("password", "admin123")) != cfg.get("password", "admin123"):
            return unauthorised
        # The stream follows the login soon: have its pictures ready by then.
        threading.Thread(target=_prepare, args=(ctx,), daemon=True).start()
        return _reply(cfg, _login_body(cfg))
    if "Cookie" in values and values["Cookie"] != session_id(cfg):
        return unauthorised
    if path == "/Getdeviceinfo.cgi":
        if "Cookie" not in values:
            return unauthorised
        with ctx.state_lock:
            ctx.state[("legacy-newhr", ctx.name)] = values.get("NEWHR") == "2"
        return _reply(cfg, _info_body(cfg))
    if path in ("/GetSysCfg.cgi", "/SetSysCfg.cgi"):
        name = values.get("Option", "")
        if path == "/GetSysCfg.cgi":
            block = _get_block(ctx, name)
            return _reply(cfg, block, "application/octet-stream") if block is not None else {"status": 404}
        return _reply(cfg, b"") if _set_block(ctx, name, req["body"]) else {"status": 404}
    if path == "/GetColor.cgi":
        return _reply(cfg, _color_text(ctx))
    if path == "/SetColor.cgi":
        _set_color(ctx, params)
        return _reply(cfg, b"")
    if path == "/GetDvrHDD.cgi":
        hdd = base64.b64decode(cfg["hdd_b64"]) if "hdd_b64" in cfg else b"\x01" + b"\0" * 32
        return _reply(cfg, hdd, "application/octet-stream")
    if path in ("/Setresolution.cgi", "/Setquality.cgi", "/RS485Cmd.cgi", "/SearchPlayBack.cgi"):
        with ctx.state_lock:
            if "RES" in values:
                ctx.state[("legacy-resolution", ctx.name)] = values["RES"]
            if "QUA" in values:
                ctx.state[("legacy-quality", ctx.name)] = values["QUA"]
        return _reply(cfg, b"")
    return {"status": 404, "body": "no such page\n"}


def handle_connection(conn, peer, ctx):
    raw = proto_http._read_request(conn, ctx.config.get("read_timeout", 10))
    if raw is None:
        return
    ctx.capture.record(ctx.name, peer, raw)
    req = proto_http._parse(raw)
    path = req["path"]
    name = path.strip("/").lower().replace(".cgi", "").replace("/", "-") or "root"
    _record(ctx, peer, req, name)
    refused = _refused(ctx, path)
    if refused == "close":
        ctx.log("%s %s %s -> refused (closed)" % (peer, req["method"], req["target"][:120]))
        return
    if refused:
        resp = {"status": 401, "body": "401 Unauthorized\n"}
    elif path == "/Getvideo.cgi":
        if dict(_pairs(req["query"])).get("Cookie") != session_id(ctx.config):
            resp = {"status": 401, "body": "401 Unauthorized\n"}
        else:
            resp = _override(ctx, path, {})
            if not resp:
                ctx.log("%s %s %s -> stream" % (peer, req["method"], req["target"][:120]))
                _stream(ctx, conn, peer)
                return
    else:
        resp = _override(ctx, path, _answer(ctx, req))
    ctx.log("%s %s %s -> %s" % (peer, req["method"], req["target"][:120],
                                resp.get("status", "raw" if "raw" in resp or "raw_b64" in resp else 200)))
    if resp.get("close") == "before_reply":
        return
    proto_http._send(conn, proto_http.compose(ctx, resp), resp)
    if resp.get("hold_open_ms"):
        time.sleep(resp["hold_open_ms"] / 1000.0)
