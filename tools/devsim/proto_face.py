"""The face and plate camera's reading side (see proto_facedb.py): Config.cgi "action=get", the
Face.cgi and LPR.cgi lists and event-log pages, the clock (Time.cgi) and the photos.

Served when the listener's section has "face": {...}:
  /cgi-bin/user/Config.cgi?action=get&category=A.*,B.*,...
        -> "0", "OK", then every "key=value" of the configuration whose key starts with one of
           the categories (without their "*")
  /cgi-bin/supervisor/Face.cgi?action=list, /cgi-bin/supervisor/LPR.cgi?action=list
        -> "0", "OK", then one line per person / plate (proto_facedb.entry_line)
  .../Face.cgi or LPR.cgi?action=query&type=event_log&log_num=N&command=WORD[&eventID=E |
        &start_time=Y M D h m s][&username=NAME | &plate=TEXT]
        -> "0", "OK", then up to N log entries, one a line
  /cgi-bin/guest/Time.cgi?action=get (no account needed)
        -> "0", "OK", then the database's clock text
  GET /photo/<uid>/<name>          a photo of that person
      /face_photo/<ts>/<name>      a face-log snapshot ("Photo" or "PhotoF") of the event at ts
      <PhotoPath>/<name>           the same, under the event's own "PhotoPath"
      /lpr_photo/<ts>/<name>       a plate-log snapshot
        -> the photo's bytes (image/jpeg); when the database names no such photo, a matching
           route of the scenario answers, else 404

Log pages. The log is read from the newest entry towards the oldest, as the screen lists it:
  latest                      the newest N entries, newest first
  forward&eventID=E           the next N entries after E in that order: EventID below E,
                              newest first (the screen's next page names its last, oldest row)
  forward&start_time=T        the newest N entries at or before T (the device's wall clock,
                              read as UTC against "Timestamp"), newest first; a time search
                              starts here and continues by eventID
  backward&eventID=E / &start_time=T
                              the other way: the N entries just newer than E (or after T),
                              oldest first
"&username=" keeps face entries whose "Name" contains the text (any case); "&plate=" keeps plate
entries whose "Plate" contains it. Every page served is appended to the shared state's
("face-log-queries", listener) as [kind, command, cursor, filter, count].
"""

import base64
import calendar
import urllib.parse

import proto_facedb
import proto_http

_FACE = "/cgi-bin/supervisor/Face.cgi"
_PLATE = "/cgi-bin/supervisor/LPR.cgi"
_CONFIG = "/cgi-bin/user/Config.cgi"
_TIME = "/cgi-bin/guest/Time.cgi"


def _answer(status, lines):
    return {"status": status, "body_lines": lines}


def _not_found():
    return {"status": 404, "reason": "Not Found", "body": "no such photo\n"}


def _int(value, default=0):
    try:
        return int(value)
    except (TypeError, ValueError):
        return default


def _config(db, params):
    cats = [c.strip().rstrip("*") for c in params.get("category", "").split(",") if c.strip()]
    lines = ["0", "OK"]
    for key, value in db["config"].items():
        if any(key.startswith(c) for c in cats):
            lines.append("%s=%s" % (key, value))
    return _answer(200, lines)


def _start_seconds(text):
    parts = text.split()
    if len(parts) != 6:
        return None
    try:
        y, mo, d, h, mi, s = (int(p) for p in parts)
        return calendar.timegm((y, mo, d, h, mi, s, 0, 0, 0))
    except (ValueError, OverflowError):
        return None


def _log_page(ctx, db, plate, params):
    log = db["plate_log" if plate else "face_log"]
    count = max(0, _int(params.get("log_num"), 0))
    command = params.get("command", "")
    wanted = params.get("plate" if plate else "username")
    if wanted:
        low = wanted.lower()
        if plate:
            log = [e for e in log if wanted in str(e.get("Plate", ""))]
        else:
            log = [e for e in log if low in str(e.get("Name", e.get("Username", ""))).lower()]
    newest_first = list(reversed(log))
    cursor = ""
    if command == "latest":
        page = newest_first[:count]
    elif command in ("forward", "backward"):
        if "start_time" in params:
            cursor = params["start_time"]
            t = _start_seconds(cursor)
            if t is None:
                return _answer(400, ["-1", "Bad start_time"])
            if command == "forward":
                page = [e for e in newest_first if _int(e.get("Timestamp")) <= t][:count]
            else:
                page = [e for e in log if _int(e.get("Timestamp")) > t][:count]
        elif "eventID" in params:
            cursor = params["eventID"]
            e_id = _int(cursor, None)
            if e_id is None:
                return _answer(400, ["-1", "Bad eventID"])
            if command == "forward":
                page = [e for e in newest_first if _int(e.get("EventID")) < e_id][:count]
            else:
                page = [e for e in log if _int(e.get("EventID")) > e_id][:count]
        else:
            return _answer(400, ["-1", "No cursor"])
    else:
        return _answer(400, ["-1", "Bad command"])
    # The caller holds the state lock.
    ctx.state.setdefault(("face-log-queries", ctx.name), []).append(
        ["plate" if plate else "face", command, cursor, wanted or "", len(page)])
    return _answer(200, ["0", "OK"] + [proto_facedb.entry_line(e) for e in page])


def _photo(db, path):
    """The photo's bytes when the database names it at `path`; else None."""
    head, _, name = path.rpartition("/")
    if not name or not head:
        return None
    parts = head.strip("/").split("/")
    if parts[0] == "photo" and len(parts) == 2:
        for p in db["persons"]:
            photos = p.get("Photo", [])
            if isinstance(photos, str):
                photos = [x for x in photos.split(",") if x]
            if str(p.get("UID")) == parts[1] and name in photos:
                return proto_facedb.photo_bytes(db, name)
        return None
    for kind, log, keys in (("face_photo", db["face_log"], ("Photo", "PhotoF")),
                            ("lpr_photo", db["plate_log"], ("Photo",))):
        if parts[0] == kind and len(parts) == 2:
            for e in log:
                if str(e.get("Timestamp")) == parts[1] and name in [str(e.get(k, "")) for k in keys]:
                    return proto_facedb.photo_bytes(db, name)
            return None
    for e in db["face_log"]:
        own = str(e.get("PhotoPath", "")).rstrip("/")
        if own and own == head.rstrip("/") and name in (str(e.get("Photo", "")), str(e.get("PhotoF", ""))):
            return proto_facedb.photo_bytes(db, name)
    return None


def device_reply(ctx, peer, req, authorised):
    """The RESPONSE of a request this module serves; else None."""
    if "face" not in ctx.config:
        return None
    path = req["path"]
    params = dict(urllib.parse.parse_qsl(req["query"], keep_blank_values=True))
    db = proto_facedb.face_db(ctx)
    if path == _TIME and params.get("action") == "get":
        with ctx.state_lock:
            return _answer(200, ["0", "OK", db["clock"]])
    is_cgi = path in (_FACE, _PLATE) or (path == _CONFIG and params.get("action") == "get"
                                         and ("VideoAnalytics." in params.get("category", "")))
    if is_cgi:
        if not authorised:
            return proto_http.unauthorised(ctx)
        action = params.get("action")
        with ctx.state_lock:
            if path == _CONFIG:
                return _config(db, params)
            plate = path == _PLATE
            if action == "list":
                records = db["plates" if plate else "persons"]
                return _answer(200, ["0", "OK"] + [proto_facedb.entry_line(r) for r in records])
            if action == "query" and params.get("type") == "event_log" and params.get("command") != "clean":
                return _log_page(ctx, db, plate, params)
        return None
    if req["method"] != "GET" or "/cgi-bin/" in path:
        return None
    with ctx.state_lock:
        data = _photo(db, urllib.parse.unquote(path))
    if data is None:
        # A route of the scenario may still serve it (a test's own bytes); else it is missing.
        routed = any(proto_http._matches(route, req) for route in ctx.config.get("routes", []))
        if path.startswith(("/photo/", "/face_photo/", "/lpr_photo/")) and not routed:
            return _not_found()
        return None
    if not authorised:
        return proto_http.unauthorised(ctx)
    return {"status": 200, "content_type": "image/jpeg", "body_b64": base64.b64encode(data).decode()}
