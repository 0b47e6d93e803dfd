"""The device's overhead doors and the bitmap fonts of their names, kept between requests.

An http or device listener whose section has
  "doors": {"items": [{"number": 1, "name": "Garage", "id": "G-1", "channel": 1}, ...],
            "upload_status": N, "command_status": N}
serves "/cgi-bin/supervisor/OverheadDoor.cgi":
  action=list                      -> "0", "OK", then "OverheadDoor.I<n>.Name", ".ID" and
                                      ".VideoChannel" lines of each door
  action=up|stop|down|open&item=N  -> "0", "OK"; a door not listed -> 400
  action=edit&name=TEXT&item=N     -> "0", "OK" and door N takes the name, but only when a font
                                      for door N arrived since its last rename (the device shows
                                      names from their bitmaps); else 400
and the name font upload "/cgi-bin/supervisor/Firmware.cgi" (a multipart POST whose query
action is "upgrade_title_font" or "upgrade_OverheadDoor_font"; the part named "firmware" with
file name "door<N>_L" carries the bitmap):
                                   -> "0", "OK" for a listed door and a non-empty bitmap; else 400.
The bitmap's layout is the font page's own; the device only keeps the bytes.
Every request served is appended to the shared state's ("door-requests", listener) as
[action, item, name or byte count]. "upload_status" / "command_status": a status to answer
every upload / OverheadDoor.cgi request with (a refusing device). Other requests are left to the
listener's routes.
"""

import re
import urllib.parse

import proto_http

_FONT_ACTIONS = ("upgrade_title_font", "upgrade_OverheadDoor_font")
_FONT_FILE = re.compile(r'name="firmware"; filename="door(\d+)_L"')
_MOVES = ("up", "stop", "down", "open")


def _answer(status, lines):
    return {"status": status, "body_lines": lines}


def _refused():
    return _answer(400, ["-1", "Bad Request"])


def _doors(ctx, section):
    """The listener's door table {number: {"name", "id", "channel", "font"}}, made once."""
    with ctx.state_lock:
        return ctx.state.setdefault(("doors", ctx.name), {
            int(d["number"]): {"name": d.get("name", ""), "id": d.get("id", ""), "channel": int(d.get("channel", 0)),
                               "font": False}
            for d in section.get("items", [])})


def _record(ctx, entry):
    with ctx.state_lock:
        ctx.state.setdefault(("door-requests", ctx.name), []).append(entry)


def _item(params):
    try:
        return int(params.get("item", ""))
    except ValueError:
        return None


def _door_request(ctx, section, params):
    doors = _doors(ctx, section)
    action = params.get("action")
    if action == "list":
        lines = ["0", "OK"]
        with ctx.state_lock:
            for n in sorted(doors):
                d = doors[n]
                lines += ["OverheadDoor.I%d.Name=%s" % (n, d["name"]), "OverheadDoor.I%d.ID=%s" % (n, d["id"]),
                          "OverheadDoor.I%d.VideoChannel=%d" % (n, d["channel"])]
        return _answer(200, lines)
    item = _item(params)
    if item not in doors:
        return _refused()
    if action in _MOVES:
        _record(ctx, [action, item, ""])
        return _answer(200, ["0", "OK"])
    if action == "edit" and "name" in params:
        with ctx.state_lock:
            door = doors[item]
            if not door["font"]:
                return _refused()
            door["font"] = False
            door["name"] = params["name"]
        _record(ctx, ["edit", item, params["name"]])
        return _answer(200, ["0", "OK"])
    return _refused()


def _font_upload(ctx, section, req):
    doors = _doors(ctx, section)
    parts = proto_http.multipart_parts(req)
    for head, content in parts:
        match = _FONT_FILE.search(head.decode("latin-1"))
        if not match:
            continue
        item = int(match.group(1))
        if item not in doors or not content:
            return _refused()
        with ctx.state_lock:
            doors[item]["font"] = True
        _record(ctx, ["font", item, len(content)])
        return _answer(200, ["0", "OK"])
    return _refused()


def device_reply(ctx, peer, req, authorised):
    """The RESPONSE of a door or door-font request when the listener keeps doors; else None."""
    section = ctx.config.get("doors")
    if section is None:
        return None
    params = dict(urllib.parse.parse_qsl(req["query"], keep_blank_values=True))
    if req["path"] == "/cgi-bin/supervisor/OverheadDoor.cgi":
        kind = "command"
    elif req["path"] == "/cgi-bin/supervisor/Firmware.cgi" and params.get("action") in _FONT_ACTIONS:
        kind = "upload"
    else:
        return None
    if not authorised:
        return proto_http.unauthorised(ctx)
    if kind + "_status" in section:
        return _answer(int(section[kind + "_status"]), ["-1", "Refused"])
    return _door_request(ctx, section, params) if kind == "command" else _font_upload(ctx, section, req)
