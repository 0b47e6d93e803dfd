"""The face and plate camera's changing side (see proto_facedb.py): edits, deletes, uploads,
captures and their polls on Face.cgi and LPR.cgi, and Config.cgi "action=set".

Face.cgi ("/cgi-bin/supervisor/Face.cgi"):
  action=del&userID=N            the person goes (with its photos)
  action=del&photo=NAME          the photo leaves its person
  action=update&userID=N&...     username, card, similarity, list, remarks of the person
  action=new&...                 a new person (username, card, similarity, list, remarks); the
                                 reply carries "UID=<n>". With a multipart part "frPhotoUpload"
                                 its bytes are the person's first photo, else the camera
                                 captures one; either way the photo shows only through the poll
  action=add&userID=N            a further photo: uploaded (multipart) or captured
  action=get&userID=N            the poll of the photo in progress, answered by the next item of
                                 its script: a number (-2 not ready, -96 no face, -97 too
                                 large) as the whole reply, "photo" (the photo joins the person,
                                 then the person's line) or "line" (the person's line as it is)
  action=quit                    the capture in progress is dropped
  action=query&type=event_log&command=clean   the face log is emptied
LPR.cgi ("/cgi-bin/supervisor/LPR.cgi"): del&userID=N, update&userID=N&<keys>, new&<keys> or
add&<keys> (a new plate entry, "UID=<n>" in the reply), and the same clean of the plate log. The
plate form's keys are stored under the list's own names (username -> Username, plate -> Plate,
list -> List, daily -> Daily, wday -> WDay, valid_time -> ValidTime, remarks -> Remarks), values
as sent; other keys as they come.
Config.cgi ("/cgi-bin/user/Config.cgi"): "action=set" stores its keys in the configuration;
"action=get" of the categories Misc.External.DO.*, Misc.External.AccessControl.*,
Notification.RereDizi.Device.* and Notification.HTTP.* answers the stored keys under them.

Section keys besides proto_facedb.py's, in "face":
  "poll_scripts": [[-2, -2, "photo"], [-96], ...]  one script per photo started (upload or
                  capture), in order, the last repeating; a script's last item repeats. Default
                  ["photo"].
Photos taken are named "<uid>_<index>.jpg" (the lowest free index); an uploaded photo keeps the
uploaded bytes, a captured one the bytes "photos" names for it (else the built-in JPEG). Uploaded
parts are also in the capture folder (proto_http.py). Requests for other actions are left to
proto_face.py and the listener's routes.
"""

import urllib.parse

import proto_facedb
import proto_http

_FACE = "/cgi-bin/supervisor/Face.cgi"
_LPR = "/cgi-bin/supervisor/LPR.cgi"
_CONFIG = "/cgi-bin/user/Config.cgi"
_GET_CATEGORIES = ("Misc.External.DO.*", "Misc.External.AccessControl.*", "Notification.RereDizi.Device.*",
                   "Notification.HTTP.*")
_PERSON_KEYS = (("username", "Username"), ("card", "Card"), ("similarity", "Similarity"), ("list", "List"),
                ("remarks", "Remarks"))


def _ok(extra=()):
    return {"status": 200, "body_lines": ["0", "OK"] + list(extra)}


def _refused():
    return {"status": 400, "body_lines": ["-1", "Bad Request"]}


def _number(text):
    try:
        return int(text)
    except (TypeError, ValueError):
        return None


def _find(records, uid):
    for record in records:
        if _number(record.get("UID")) == uid:
            return record
    return None


def _upload(req):
    for head, content in proto_http.multipart_parts(req):
        if b'name="frPhotoUpload"' in head:
            return content
    return None


def _start_photo(ctx, db, person, data):
    """A photo of `person` in progress (caller holds the lock): uploaded bytes or a capture."""
    used = set(person.get("Photo", []))
    index = 0
    while "%s_%d.jpg" % (person["UID"], index) in used:
        index += 1
    scripts = ctx.config.get("face", {}).get("poll_scripts") or [["photo"]]
    started = db.get("scripts_started", 0)
    db["scripts_started"] = started + 1
    db["pending"] = {"uid": int(person["UID"]), "name": "%s_%d.jpg" % (person["UID"], index), "data": data,
                     "script": scripts[min(started, len(scripts) - 1)] or ["photo"], "step": 0}


def _poll(db, uid):
    person = _find(db["persons"], uid)
    pending = db.get("pending")
    if person is None:
        return _refused()
    if not pending or pending["uid"] != uid:
        return _ok([proto_facedb.entry_line(person)])
    script = pending["script"]
    item = script[min(pending["step"], len(script) - 1)]
    pending["step"] += 1
    if isinstance(item, int):
        if item in (-96, -97):
            db["pending"] = None
        return {"status": 200, "body": "%d\n" % item}
    if item == "photo":
        person.setdefault("Photo", []).append(pending["name"])
        if pending["data"] is not None:
            db["photos"][pending["name"]] = pending["data"]
        db["pending"] = None
    return _ok([proto_facedb.entry_line(person)])


def _face(ctx, db, req, params):
    action = params.get("action")
    uid = _number(params.get("userID"))
    if action == "del" and "photo" in params:
        for person in db["persons"]:
            if params["photo"] in person.get("Photo", []):
                person["Photo"].remove(params["photo"])
                return _ok()
        return _refused()
    if action == "del":
        person = _find(db["persons"], uid)
        if person is None:
            return _refused()
        db["persons"].remove(person)
        return _ok()
    if action == "update":
        person = _find(db["persons"], uid)
        if person is None:
            return _refused()
        for key, name in _PERSON_KEYS:
            if key in params:
                person[name] = params[key]
        return _ok()
    if action == "new":
        person = {"UID": db["next_uid"]}
        db["next_uid"] += 1
        for key, name in _PERSON_KEYS:
            person[name] = params.get(key, "")
        person["Photo"] = []
        db["persons"].append(person)
        _start_photo(ctx, db, person, _upload(req))
        return _ok(["UID=%d" % person["UID"]])
    if action == "add":
        person = _find(db["persons"], uid)
        if person is None:
            return _refused()
        _start_photo(ctx, db, person, _upload(req))
        return _ok()
    if action == "get" and uid is not None:
        return _poll(db, uid)
    if action == "quit":
        db["pending"] = None
        return _ok()
    if action == "query" and params.get("type") == "event_log" and params.get("command") == "clean":
        db["face_log"] = []
        return _ok()
    return None


# The plate entry form's keys and the names the plate list writes them under.
_PLATE_KEYS = {"username": "Username", "plate": "Plate", "list": "List", "daily": "Daily", "wday": "WDay",
               "valid_time": "ValidTime", "remarks": "Remarks"}


def _plate(ctx, db, req, params):
    action = params.get("action")
    uid = _number(params.get("userID"))
    fields = [(_PLATE_KEYS.get(k, k), v) for k, v in urllib.parse.parse_qsl(req["query"], keep_blank_values=True)
              if k not in ("action", "userID")]
    if action == "del":
        plate = _find(db["plates"], uid)
        if plate is None:
            return _refused()
        db["plates"].remove(plate)
        return _ok()
    if action == "update":
        plate = _find(db["plates"], uid)
        if plate is None:
            return _refused()
        plate.update(fields)
        return _ok()
    if action in ("new", "add"):
        plate = {"UID": db["next_uid"]}
        db["next_uid"] += 1
        plate.update(fields)
        db["plates"].append(plate)
        return _ok(["UID=%d" % plate["UID"]])
    if action == "query" and params.get("type") == "event_log" and params.get("command") == "clean":
        db["plate_log"] = []
        return _ok()
    return None


def _config(db, req, params):
    action = params.get("action")
    if action == "set":
        for key, value in urllib.parse.parse_qsl(req["query"], keep_blank_values=True):
            if key != "action":
                db["config"][key] = value
        return _ok()
    if action == "get" and params.get("category") in _GET_CATEGORIES:
        prefix = params["category"][:-1]
        return _ok(["%s=%s" % (k, v) for k, v in db["config"].items() if k.startswith(prefix)])
    return None


def device_reply(ctx, peer, req, authorised):
    """The RESPONSE of a request this module serves; else None."""
    if "face" not in ctx.config or req["path"] not in (_FACE, _LPR, _CONFIG):
        return None
    params = dict(urllib.parse.parse_qsl(req["query"], keep_blank_values=True))
    db = proto_facedb.face_db(ctx)
    with ctx.state_lock:
        if req["path"] == _FACE:
            resp = _face(ctx, db, req, params)
        elif req["path"] == _LPR:
            resp = _plate(ctx, db, req, params)
        else:
            resp = _config(db, req, params)
    if resp is not None and not authorised:
        return proto_http.unauthorised(ctx)
    return resp
