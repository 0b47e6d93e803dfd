"""devsim's recorder: the login, device-information, video and download interface through which
the playback engine's stream readers fetch recorded video, and DownloadCtrl.cgi that steers a
running download. Served as a protocol of its own ("protocol": "recorder") and on the device
port beside the CGI programs and RTSP (proto_device hands it the recorder's paths when the
scenario has a recorder section).

Scenario section (the listener's name, or the device listener's "recorder" key, default
"recorder"):
  {"user": "admin", "password": "admin123",   # Basic account; both "" admits the anonymous ":"
   "status_lines": true,                      # "NSERVER: KORVEL" header, bodies open with 0 / OK
   "product": {"Product-Name": "DVR 8CH", "Product-ID": "DVR8", "Product-ID-Minor": "",
               "Firmware-Version": "1050"},
   "session_id": "4711", "video_sources": 8, "audio_sources": 2, "stream_format": "H264",
   "audio_format": "ULAW", "download_method": 1, "download_size_support": 1,
   "download_method_ver": 2, "login_extra": ["User-Level=SUPERVISOR"],
   "binary": false,                           # a protocol-class-3 recorder: raw requests, 14-byte replies
   "channels": {"1": {"clip": "ch1.bin", "ranges": [["2024/01/02 00:00:00", "2024/01/02 01:00:00"]]}},
   "download": {"form": "ok" | "size" | "session" | "size_session", "code": 0, "size": 4096,
                "session_id": 77, "stream_b64": "...", "stream_bytes": 0, "stream_behind": false,
                "hold_ms": 3000,
                "recording": {...}},                # a framed recording (recording_stream.py)
   "control": {"code": 0},
   "download_rate": {"full": 262144, "low": 65536},   # bytes a second of the size estimate
   "events": [["motion", 3, "2024/03/07 10:00:05"], ...],   # the event log: name, channel, time
   "list_types": "all,pir,motion,manual",     # the event-kind query's answer (list_type_set)
   "overrides": {"/Login.cgi": RESPONSE or [RESPONSE, ...]}}   # http RESPONSE keys (README)

Download replies carry the reply text and the first stream bytes in one write: the channel's
clip (the first channel of "ch=") or the download's stream bytes. Later the recorder streams
framed recordings and answers searches from the same channel table.
"""

import base64
import calendar
import datetime
import os
import socket
import struct
import time
import urllib.parse

import proto_http
import recording_stream

TRANSPORT = "tcp"

PATHS = ("/Login.cgi", "/Login2.cgi", "/Getdeviceinfo.cgi", "/Getvideo.cgi", "/NetworkBk.cgi",
         "/cgi-bin/power/NetworkBk.cgi", "/cgi-bin/supervisor/NetworkBk.cgi", "/cgi-bin/power/DownloadCtrl.cgi",
         "/cgi-bin/power/Event.cgi")


def serves(path):
    return path in PATHS


def _params(text):
    return dict(urllib.parse.parse_qsl(text, keep_blank_values=True))


def _count(ctx, key, value):
    with ctx.state_lock:
        ctx.state.setdefault(key, []).append(value)


def _login_lines(cfg):
    product = cfg.get("product", {})
    lines = []
    for key in ("Product-Name", "Product-ID", "Product-ID-Minor", "Firmware-Version"):
        if product.get(key):
            lines.append("%s=%s" % (key, product[key]))
    if cfg.get("session_id"):
        lines.append("Session-ID=%s" % cfg["session_id"])
    for key, name in (("video_sources", "Video-NbrOfSources"), ("audio_sources", "Audio-NbrOfSources"),
                      ("stream_format", "Stream-Format"), ("audio_format", "Audio-DownloadFormat"),
                      ("download_method", "DownloadMethod"), ("download_size_support", "DownloadSizeSupport"),
                      ("download_method_ver", "DownloadMethodVer")):
        if key in cfg:
            lines.append("%s=%s" % (name, cfg[key]))
    return lines + list(cfg.get("login_extra", []))


def _text(cfg, lines):
    head = ["0", "OK"] if cfg.get("status_lines", True) else []
    return ("\n".join(head + lines) + "\n").encode("utf-8")


def _reply(cfg, body, extra_headers=()):
    lines = ["HTTP/1.1 200 OK", "Content-Type: text/plain"]
    if cfg.get("status_lines", True):
        lines.append("NSERVER: KORVEL")
    lines += list(extra_headers)
    lines.append("Content-Length: %d" % len(body))
    lines.append("Connection: close")
    return ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1") + body


def _authorised(cfg, headers):
    user, password = cfg.get("user", ""), cfg.get("password", "")
    return proto_http.basic_credentials(headers.get("authorization", "")) == "%s:%s" % (user, password)


def _override(ctx, path):
    return proto_http.override_entry(ctx, path, "recorder-hits")


def _stream(ctx, params):
    """The first stream bytes of a download: the channel's clip, or the scenario's bytes."""
    cfg = ctx.config
    download = cfg.get("download", {})
    channel = (params.get("ch") or params.get("CH") or "1").split(",")[0]
    clip = cfg.get("channels", {}).get(channel, {}).get("clip")
    if clip:
        with open(os.path.join(ctx.base_dir, clip), "rb") as f:
            return f.read()
    if "stream_b64" in download:
        return base64.b64decode(download["stream_b64"])
    n = int(download.get("stream_bytes", 0))
    return bytes(i & 0xFF for i in range(n))


def _hold(conn, ms):
    """Keeps a stream connection until the client closes it or `ms` pass."""
    conn.settimeout(0.1)
    end = time.monotonic() + ms / 1000.0
    while time.monotonic() < end:
        try:
            if not conn.recv(65536):
                return
        except socket.timeout:
            continue
        except OSError:
            return


def _download(ctx, conn, params):
    cfg = ctx.config
    download = cfg.get("download", {})
    code = int(download.get("code", 0))
    if code != 0:
        conn.sendall(_reply({"status_lines": False}, ("%d\nERROR\n" % code).encode()))
        return
    form = download.get("form", "ok")
    lines = ["0", "OK"]
    if form in ("size", "size_session"):
        lines.append("DOWNLOAD_SIZE=%d" % int(download.get("size", 0)))
    if form in ("session", "size_session"):
        lines.append("SESSION-ID:%d" % int(download.get("session_id", 1)))
    text = ("\n".join(lines) + "\n").encode("latin-1")
    _count(ctx, "recorder-downloads", params)
    recording = download.get("recording")
    if recording:
        if recording.get("start") == "request":
            # A recorder answers from the asked time: the first frame carries the request's
            # "start_time", in the device's clock.
            recording = dict(recording, start=_request_start(params.get("start_time", "")))
        _send_recording(ctx, conn, text, recording)
        return
    stream = _stream(ctx, params)
    # The reply and the first stream bytes go in one write; "stream_behind" puts them behind
    # the reply body (outside its Content-Length) instead of inside it.
    if download.get("stream_behind"):
        conn.sendall(_reply({"status_lines": False}, text) + stream)
    else:
        conn.sendall(_reply({"status_lines": False}, text + stream))
    _hold(conn, download.get("hold_ms", 3000))


def _send_recording(ctx, conn, text, recording):
    """The reply, then the recording in its framing; closed at its end, held when it stalls."""
    def read(name):
        with open(os.path.join(ctx.base_dir, name), "rb") as f:
            return f.read()
    if "framing" not in recording:
        method = int(ctx.config.get("download_method", 0))
        recording = dict(recording, framing={1: "h264_tags", 3: "private_units"}.get(method, "packets"))
    try:
        if text is not None:
            conn.sendall(_reply({"status_lines": False}, text))
        outcome = recording_stream.send(conn, recording, read)
    except OSError:
        return
    ctx.log("recording %s" % outcome)
    if outcome == "stalled":
        _hold(conn, recording.get("stall_ms", 60000))


def _control(ctx, conn, params):
    code = int(ctx.config.get("control", {}).get("code", 0))
    _count(ctx, "recorder-controls", params)
    body = b"0\nOK\n" if code == 0 else ("%d\nERROR\n" % code).encode()
    conn.sendall(_reply({"status_lines": False}, body))


def _binary(ctx, conn, peer):
    """A protocol-class-3 request: the request text alone; the reply a 14-byte header
    ("ZKVf", eight zero bytes, the payload length little-endian) and the payload."""
    conn.settimeout(1.0)
    data = b""
    try:
        while True:
            chunk = conn.recv(4096)
            if not chunk:
                break
            data += chunk
            conn.settimeout(0.2)
    except socket.timeout:
        pass
    ctx.capture.record(ctx.name, peer, data)
    path = data.split(b"?", 1)[0].decode("latin-1")
    payload = _text(ctx.config, _login_lines(ctx.config)) if path in ("/Login.cgi", "/Login2.cgi") else b""
    conn.sendall(b"ZKVf" + b"\0" * 8 + struct.pack("<H", len(payload)) + payload)


def _ranges(entries):
    """[start, end) datetimes of a channel's "ranges" or "events" list."""
    out = []
    for start, end in entries:
        out.append((datetime.datetime.strptime(start, "%Y/%m/%d %H:%M:%S"),
                    datetime.datetime.strptime(end, "%Y/%m/%d %H:%M:%S")))
    return out


def _asked_channels(text):
    return [c for c in text.replace(",", " ").split() if c.isdigit()]


def _start_date(text):
    """The year, month and day of a "start_time" ("2024 01 02 ..." with any blanks)."""
    parts = [int(p) for p in text.split()[:3]]
    return datetime.date(parts[0], parts[1], parts[2] if len(parts) > 2 else 1)


def _request_start(text):
    """A "start_time" ("2024 01 02 03 04 05") as seconds of the device's clock; None when it is
    not six numbers (the recording's default start then)."""
    parts = text.split()
    if len(parts) != 6 or not all(p.isdigit() for p in parts):
        return None
    return calendar.timegm(tuple(int(p) for p in parts) + (0, 0, 0))


def _minutes_of_day(ranges, day):
    """The minutes 0..1439 of `day` that any range touches."""
    begin = datetime.datetime(day.year, day.month, day.day)
    marked = set()
    for start, end in ranges:
        lo, hi = max(start, begin), min(end, begin + datetime.timedelta(days=1))
        if lo >= hi:
            continue
        first = int((lo - begin).total_seconds()) // 60
        last = (int((hi - begin).total_seconds()) - 1) // 60
        marked.update(range(first, last + 1))
    return marked


def _search(ctx, params):
    """NetworkBk.cgi action=query: record_day, record_min and hdd from the channel table, the
    same ranges the downloads serve."""
    cfg = ctx.config
    kind = params.get("type", "")
    _count(ctx, "recorder-searches", params)
    if kind == "hdd":
        hdd = cfg.get("hdd", {"active": 1, "hdd": 1})
        return ["active=%d" % hdd["active"], "hdd=%d" % hdd["hdd"]]
    if kind not in ("record_day", "record_min"):
        return None
    date = _start_date(params.get("start_time", ""))
    lines = []
    for ch in _asked_channels(params.get("channel", "")):
        ranges = _ranges(cfg.get("channels", {}).get(ch, {}).get("ranges", []))
        if kind == "record_day":
            days = []
            d = date.replace(day=1)
            while d.month == date.month:
                if _minutes_of_day(ranges, d):
                    days.append(str(d.day))
                d += datetime.timedelta(days=1)
            if days:
                lines.append("day=%s&channel=%s" % (";".join(days), ch))
        else:
            marked = _minutes_of_day(ranges, date)
            if not marked:
                continue
            hours = []
            for hour in range(24):
                digits = ""
                for j in range(15):
                    v = sum(1 << k for k in range(4) if hour * 60 + 4 * j + k in marked)
                    digits += "%x" % v
                hours.append(digits)
            lines.append("min=%s&channel=%s" % (";".join(hours), ch))
    return lines


def _event_minutes(ctx, params):
    """Event.cgi type=MINUTE_OF_DAY: "<event>=d<N>=<hex>&..." per asked channel, bit j of item N
    marking minute 8N + j, from the channels' "events" ranges."""
    cfg = ctx.config
    _count(ctx, "recorder-event-searches", params)
    date = _start_date(params.get("start_time", ""))
    event = params.get("event", "")
    lines = []
    for ch in _asked_channels(params.get("ch", "")):
        marked = _minutes_of_day(_ranges(cfg.get("channels", {}).get(ch, {}).get("events", [])), date)
        items = []
        for n in range(180):
            bits = sum(1 << j for j in range(8) if 8 * n + j in marked)
            if bits:
                items.append("d%d=%x" % (n, bits))
        if items:
            lines.append("%s=%s" % (event, "&".join(items)))
    return lines


def _event_rows(cfg):
    """The scenario's events as (id, name, channel, datetime), oldest first; ids count from 1 in
    that order, so a larger id is a newer event."""
    rows = []
    for name, channel, when in cfg.get("events", []):
        rows.append((name, int(channel), datetime.datetime.strptime(when, "%Y/%m/%d %H:%M:%S")))
    rows.sort(key=lambda r: r[2])
    return [(i + 1,) + r for i, r in enumerate(rows)]


def _event_list(ctx, params):
    """NetworkBk.cgi type=search_list: a page of the event log, newest first, of the kinds in
    "list_type" ("All", or names joined by "," compared without regard to case) and the channels
    in "channel" (numbers joined by single spaces; an event of channel 0 belongs to every
    filter). "command=latest" starts at the newest event, or at "start_time" (six numbers) when
    given; "backward&id=N" continues with the events older than event N, "forward&id=N" with the
    ones newer. At most "list_num" rows "name ch Y/M/D h:m:s", then "event_id=" the id of the
    page's oldest row (its newest for "forward"), 0 for an empty page. type=list_type_set gives
    the scenario's "list_types". Queries go to the shared state's "recorder-event-lists"."""
    cfg = ctx.config
    if params.get("type") == "list_type_set":
        if "list_types" not in cfg:
            return None
        return ["list_type_set=%s" % cfg["list_types"]]
    _count(ctx, "recorder-event-lists", params)
    kinds = params.get("list_type", "")
    channels = params.get("channel")
    if channels is None and kinds != "Manual":
        return None
    wanted = None if kinds.lower() == "all" else {k.strip().lower() for k in kinds.split(",") if k.strip()}
    asked = None if not channels else {int(c) for c in channels.split(" ") if c.isdigit()}
    try:
        count = max(0, int(params.get("list_num", "20")))
    except ValueError:
        return None
    rows = [r for r in _event_rows(cfg)
            if (wanted is None or r[1].lower() in wanted) and (asked is None or r[2] == 0 or r[2] in asked)]
    command = params.get("command", "")
    if command in ("backward", "forward"):
        try:
            cursor = int(params.get("id", ""))
        except ValueError:
            return None
        if command == "backward":
            page = [r for r in reversed(rows) if r[0] < cursor][:count]
        else:
            page = list(reversed([r for r in rows if r[0] > cursor][:count]))
    elif command == "latest":
        start = _request_time(params.get("start_time", "")) if "start_time" in params else None
        if "start_time" in params and start is None:
            return None
        page = [r for r in reversed(rows) if start is None or r[3] <= start][:count]
    else:
        return None
    lines = ["%s %d %d/%d/%d %d:%d:%d" % (name, ch, t.year, t.month, t.day, t.hour, t.minute, t.second)
             for _, name, ch, t in page]
    last = page[0][0] if command == "forward" and page else page[-1][0] if page else 0
    return lines + ["event_id=%d" % last]


def _request_time(text):
    """A "start_time"/"end_time" of six numbers ("2024 3 7 9 0 0") as a datetime; None otherwise."""
    parts = text.split()
    if len(parts) != 6 or not all(p.isdigit() for p in parts):
        return None
    try:
        return datetime.datetime(*(int(p) for p in parts))
    except ValueError:
        return None


def _calculate_size(ctx, params):
    """NetworkBk.cgi action=calculate_size: the bytes a download of the asked channels and time
    would take, "total_size=N": the recorded seconds of each channel in [start_time, end_time)
    times the scenario's "download_rate" (bytes a second, "full", or "low" when MaxResolution
    asks for 800 x 600 or less). None for a request without a usable range."""
    _count(ctx, "recorder-size-queries", params)
    start, end = _request_time(params.get("start_time", "")), _request_time(params.get("end_time", ""))
    if start is None or end is None or end <= start:
        return None
    rate = dict({"full": 262144, "low": 65536}, **ctx.config.get("download_rate", {}))
    try:
        pixels = int(params.get("MaxResolution-X", "0")) * int(params.get("MaxResolution-Y", "0"))
    except ValueError:
        pixels = 0
    per_second = rate["low"] if 0 < pixels <= 800 * 600 else rate["full"]
    seconds = 0
    for ch in _asked_channels(params.get("ch", "")):
        for lo, hi in _ranges(ctx.config.get("channels", {}).get(ch, {}).get("ranges", [])):
            seconds += max(0, int((min(hi, end) - max(lo, start)).total_seconds()))
    return ["total_size=%d" % (seconds * per_second)]


def handle_connection(conn, peer, ctx):
    if ctx.config.get("binary"):
        _binary(ctx, conn, peer)
        return
    raw = proto_http._read_request(conn, ctx.config.get("read_timeout", 10))
    if raw is None:
        return
    ctx.capture.record(ctx.name, peer, raw)
    req = proto_http._parse(raw)
    path = req["path"]
    ctx.log("%s %s %s" % (peer, req["method"], req["target"][:120]))
    override = _override(ctx, path)
    if override is not None:
        if override.get("close") == "before_reply":
            return
        proto_http._send(conn, proto_http.compose(ctx, override), override)
        return
    if not serves(path):
        conn.sendall(proto_http.compose(ctx, {"status": 404, "body": "no such page\n"}))
        return
    body_params = _params(req["body"].decode("latin-1")) if req["body"] else {}
    params = _params(req["query"])
    params.update(body_params)
    # The video connection of the older download proves itself by the login's session cookie.
    by_cookie = path == "/Getvideo.cgi" and params.get("Cookie") == str(ctx.config.get("session_id", ""))
    if not by_cookie and not _authorised(ctx.config, req["headers"]):
        refusal = ctx.config.get("unauthorized") or {"status": 401, "headers": [["WWW-Authenticate", 'Basic realm="KORVEL"']],
                                                    "body": "401 Unauthorized\n"}
        conn.sendall(proto_http.compose(ctx, refusal))
        return
    if path in ("/Login.cgi", "/Login2.cgi"):
        conn.sendall(_reply(ctx.config, _text(ctx.config, _login_lines(ctx.config))))
    elif path == "/Getdeviceinfo.cgi":
        conn.sendall(_reply(ctx.config, _text(ctx.config, _login_lines(ctx.config))))
    elif path == "/Getvideo.cgi":
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n")
        _hold(conn, ctx.config.get("download", {}).get("hold_ms", 3000))
    elif path == "/NetworkBk.cgi":
        # The older interface: the stream follows the request at once.
        _count(ctx, "recorder-downloads", params)
        recording = ctx.config.get("download", {}).get("recording")
        if recording:
            # A recording's chunks begin right after the request: the reader takes no reply header.
            _send_recording(ctx, conn, None, recording)
            return
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n" + _stream(ctx, params))
        _hold(conn, ctx.config.get("download", {}).get("hold_ms", 3000))
    elif path == "/cgi-bin/power/Event.cgi" and params.get("type") == "MINUTE_OF_DAY":
        conn.sendall(_reply({"status_lines": False}, _text({}, _event_minutes(ctx, params))))
    elif path.endswith("/NetworkBk.cgi") and params.get("action") == "query" and \
            params.get("type") in ("search_list", "list_type_set"):
        lines = _event_list(ctx, params)
        if lines is None:
            conn.sendall(_reply({"status_lines": False}, b"-3\nERROR: Invalid parameter.\n"))
        else:
            conn.sendall(_reply({"status_lines": False}, _text({}, lines)))
    elif path.endswith("/NetworkBk.cgi") and params.get("action") == "query":
        _slow_search(ctx, params)
        lines = _search(ctx, params)
        if lines is None:
            conn.sendall(_reply({"status_lines": False}, b"-3\nERROR: Unknown type.\n"))
        else:
            conn.sendall(_reply({"status_lines": False}, _text({}, lines)))
    elif path.endswith("/NetworkBk.cgi") and params.get("action") == "calculate_size":
        lines = _calculate_size(ctx, params)
        if lines is None:
            conn.sendall(_reply({"status_lines": False}, b"-3\nERROR: Invalid time.\n"))
        else:
            conn.sendall(_reply({"status_lines": False}, _text({}, lines)))
    elif path.endswith("/DownloadCtrl.cgi"):
        _control(ctx, conn, params)
    elif params.get("action") == "download":
        _download(ctx, conn, params)
    else:
        conn.sendall(_reply({"status_lines": False}, b"-3\nERROR: Unknown action.\n"))


def _slow_search(ctx, params):
    """A slow record search: "search_delay_ms" (a number, or a table by search type such as
    {"record_min": 400}) holds the computed answer back that long."""
    delay = ctx.config.get("search_delay_ms", 0)
    if isinstance(delay, dict):
        delay = delay.get(params.get("type", ""), 0)
    if delay:
        time.sleep(delay / 1000.0)
