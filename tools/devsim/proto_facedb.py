"""The face and plate camera's database, kept between requests and shared by the modules that
read it (proto_face.py: configuration, lists, log pages, clock, photos) and change it
(proto_facecmd.py: edits, deletes, uploads, captures and their polls).

An http or device listener whose section has "face": {...} is such a camera:
  "config":    {"VideoAnalytics.FR.Enable": "ON", ...}  Config.cgi keys and values
  "persons":   [{"UID": 12, "Username": "Ann", "Card": 0, "List": "WHITE", "Similarity": 80,
                 "Remarks": "<base64>", "Photo": ["12_0.jpg", "12_1.jpg"]}, ...]
  "plates":    [{"UID": 1, "Username": "Bob", "Plate": "AB123", "List": "WHITE", ...}, ...]
  "face_log":  [{"EventID": 1, "Timestamp": 1700000000, "Name": "Ann", "List": "WHITE",
                 "EventType": "Face", "Photo": "s1.jpg", "PhotoF": "b1.jpg", "PhotoPath": ""}, ...]
  "plate_log": [{"EventID": 1, "Timestamp": 1700000000, "Username": "Bob", "Plate": "AB123",
                 "List": "WHITE", "Photo": "p1.jpg"}, ...]
  "photos":    {"12_0.jpg": "faces/ann.jpg", ...}  files beside the scenario; a photo not named
               here is a small built-in JPEG
  "clock":     "2026/12/17 Thu 10:00:00"  the Time.cgi reading
Entries are kept in the order given (logs oldest first); a record's keys are written in the
order given, as "key=value" joined by "&", a list value joined by ",".
"""

import base64
import copy
import os

# A 1 x 1 grey baseline JPEG.
_TINY_JPEG = base64.b64decode(
    "/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAgGBgcGBQgHBwcJCQgKDBQNDAsLDBkSEw8UHRofHh0aHBwgJC4nICIsIxwc"
    "KDcpLDAxNDQ0Hyc5PTgyPC4zNDL/wAALCAABAAEBAREA/8QAFAABAAAAAAAAAAAAAAAAAAAACf/EABQQAQAAAAAAAAAA"
    "AAAAAAAAAAD/2gAIAQEAAD8AKp//2Q==")


def face_db(ctx):
    """The listener's database (a dict), made from its "face" section on first use. Callers
    take ctx.state_lock while they read or change it."""
    with ctx.state_lock:
        db = ctx.state.get(("face-db", ctx.name))
        if db is None:
            section = ctx.config.get("face", {})
            db = {key: copy.deepcopy(section.get(key, [])) for key in ("persons", "plates", "face_log", "plate_log")}
            db["config"] = dict(section.get("config", {}))
            db["clock"] = section.get("clock", "2026/12/17 Thu 10:00:00")
            db["photos"] = {}
            for name, path in section.get("photos", {}).items():
                with open(os.path.join(ctx.base_dir, path), "rb") as f:
                    db["photos"][name] = f.read()
            ids = [int(r.get("UID", 0)) for r in db["persons"] + db["plates"]]
            db["next_uid"] = max(ids + [0]) + 1
            ctx.state[("face-db", ctx.name)] = db
        return db


def photo_bytes(db, name):
    """The bytes of a photo the camera holds (caller holds the lock)."""
    return db["photos"].get(name, _TINY_JPEG)


def entry_line(record):
    """A record as the camera writes it: "key=value" pairs joined by "&"."""
    parts = []
    for key, value in record.items():
        if isinstance(value, list):
            value = ",".join(str(v) for v in value)
        parts.append("%s=%s" % (key, value))
    return "&".join(parts)
