"""A recorder's channel titles, renamed only after their bitmap font arrived.

An http or device listener whose section has
  "titles": {"channels": {"1": "Gate", "2": "Yard", ...}, "count": N,
             "upload_status": N, "set_status": N}
serves
  the title font upload "/cgi-bin/supervisor/Firmware.cgi?action=upgrade_title_font" (a multipart
  POST whose part named "firmware" has the file name "ch<N>_L"):
      -> "0", "OK" when channel N exists (1..count) and the bytes are a well-formed font of the
         placeholder format (below); else 400 (an upload of another file is left to the others)
  "/cgi-bin/user/Config.cgi?action=set&DVR.Camera.CH<N>.Title=TEXT":
      -> "0", "OK" and channel N takes the title, but only when a font for N arrived since its
         last rename and the font's characters spell the title; else 400
  "/cgi-bin/user/Config.cgi?action=get&category=DVR.Camera.*":
      -> "0", "OK" and a "DVR.Camera.CH<N>.Title=..." line per channel
"count" is the number of channels (default: the highest listed). "upload_status" / "set_status":
a status to answer every upload / title set with (a refusing recorder). Every request served is
appended to the shared state's ("title-requests", listener) as [kind, channel, text or byte
count].

The font format is the client's placeholder (its page "ZKVS/font/index2.htm"; the recorders' own
format is not known): "VF", version 1, the glyph height H, the glyph count N, then per glyph the
character as a big-endian UTF-16 unit, its width W (1-16) and H rows of ceil(W / 8) bytes.
"""

import re
import urllib.parse

import proto_http

_UPLOAD = "/cgi-bin/supervisor/Firmware.cgi"
_CONFIG = "/cgi-bin/user/Config.cgi"
_FONT_FILE = re.compile(r'name="firmware"; filename="ch(\d+)_L"')
_TITLE_KEY = re.compile(r"^DVR\.Camera\.CH(\d+)\.Title$")


def font_characters(data):
    """The text a placeholder font was drawn for, or None when the bytes are not one."""
    if len(data) < 5 or data[0:2] != b"VF" or data[2] != 1:
        return None
    height, count = data[3], data[4]
    if height == 0:
        return None
    at, units = 5, []
    for _ in range(count):
        if at + 3 > len(data):
            return None
        unit, width = (data[at] << 8) | data[at + 1], data[at + 2]
        if not 1 <= width <= 16:
            return None
        at += 3 + height * ((width + 7) // 8)
        if at > len(data):
            return None
        units.append(unit)
    if at != len(data):
        return None
    return "".join("\ufffd" if u == 0xFFFD else chr(u) for u in units)


def _answer(status, lines):
    return {"status": status, "body_lines": lines}


def _refused():
    return _answer(400, ["-1", "Bad Request"])


def _state(ctx, section):
    """The listener's channels {n: {"title", "font"}}, made once."""
    with ctx.state_lock:
        listed = {int(n): t for n, t in section.get("channels", {}).items()}
        count = int(section.get("count", max(listed) if listed else 0))
        return ctx.state.setdefault(("titles", ctx.name), {
            n: {"title": listed.get(n, "CH%d" % n), "font": None} for n in range(1, count + 1)})


def _record(ctx, entry):
    with ctx.state_lock:
        ctx.state.setdefault(("title-requests", ctx.name), []).append(entry)


def _upload(ctx, channels, req):
    for head, content in proto_http.multipart_parts(req):
        match = _FONT_FILE.search(head.decode("latin-1"))
        if not match:
            continue
        n = int(match.group(1))
        text = font_characters(content)
        if n not in channels or text is None:
            _record(ctx, ["bad-font", n, len(content)])
            return _refused()
        with ctx.state_lock:
            channels[n]["font"] = text
        _record(ctx, ["font", n, len(content)])
        return _answer(200, ["0", "OK"])
    return None


def _set(ctx, channels, pairs):
    titles = [(int(m.group(1)), v) for m, v in ((_TITLE_KEY.match(k), v) for k, v in pairs) if m]
    if not titles:
        return None
    for n, title in titles:
        with ctx.state_lock:
            channel = channels.get(n)
            accepted = channel is not None and channel["font"] == title
            if accepted:
                channel["font"] = None
                channel["title"] = title
        if not accepted:
            _record(ctx, ["refused-title", n, title])
            return _refused()
        _record(ctx, ["title", n, title])
    return _answer(200, ["0", "OK"])


def device_reply(ctx, peer, req, authorised):
    """The RESPONSE of a title request when the listener keeps titles; else None."""
    section = ctx.config.get("titles")
    if section is None or req["path"] not in (_UPLOAD, _CONFIG):
        return None
    pairs = urllib.parse.parse_qsl(req["query"], keep_blank_values=True)
    params = dict(pairs)
    if req["path"] == _UPLOAD:
        if params.get("action") != "upgrade_title_font":
            return None
        kind = "upload"
    elif params.get("action") == "get" and params.get("category") == "DVR.Camera.*":
        kind = "get"
    elif params.get("action") == "set" and any(_TITLE_KEY.match(k) for k, _ in pairs):
        kind = "set"
    else:
        return None
    if not authorised:
        return proto_http.unauthorised(ctx)
    if kind + "_status" in section:
        return _answer(int(section[kind + "_status"]), ["-1", "Refused"])
    channels = _state(ctx, section)
    if kind == "get":
        with ctx.state_lock:
            return _answer(200, ["0", "OK"] + ["DVR.Camera.CH%d.Title=%s" % (n, channels[n]["title"])
                                              for n in sorted(channels)])
    if kind == "upload":
        return _upload(ctx, channels, req)
    return _set(ctx, channels, pairs)
