"""Channel snapshots: "/cgi-bin/guest/Video.cgi?media=JPEG..." answered with real JPEG pictures.

An http or device listener whose section has "snapshot": {...} serves them:
  "channels": {"1": "large", "2": "medium", ...}  the picture of each channel (by number)
  "default":  "small"                            the picture of any other channel (none: 404)
  "fail":     [3, ...]                           channels answered 503
  "delay_ms": N                                  every answer waits that long (a slow device)
Pictures, made with ffmpeg once per run into a temporary folder:
  "large"    1920 x 1080, above 100 KB        "medium"   1280 x 720, above 100 KB
  "small"    1920 x 1080, below 100 KB        "portrait" 1080 x 1920, above 100 KB
The channel is the query's "channel" or "nvr_channel" (an IP channel of a hybrid recorder);
without one (a camera) it is 0. Each request served is appended to the shared state's
("snapshot-requests", listener) as [channel, "channel" or "nvr_channel" or "camera"].
"""

import atexit
import os
import shutil
import subprocess
import tempfile
import threading
import urllib.parse

import proto_http

_PATH = "/cgi-bin/guest/Video.cgi"
# name: (size, ffmpeg source, extra arguments); the noise keeps the big ones above 100 KB.
_PICTURES = {
    "large": ("1920x1080", "testsrc2", ["-vf", "noise=alls=12:allf=t", "-q:v", "5"]),
    "medium": ("1280x720", "testsrc2", ["-vf", "noise=alls=12:allf=t", "-q:v", "5"]),
    "small": ("1920x1080", "color=c=0x406080", ["-q:v", "20"]),
    "portrait": ("1080x1920", "testsrc2", ["-vf", "noise=alls=12:allf=t", "-q:v", "5"]),
}

_lock = threading.Lock()
_folder = None


def picture_file(name):
    """The path of picture `name`, made on first use."""
    global _folder
    with _lock:
        if _folder is None:
            _folder = tempfile.mkdtemp(prefix="devsim-snapshots-")
            atexit.register(shutil.rmtree, _folder, True)
        path = os.path.join(_folder, name + ".jpg")
        if not os.path.exists(path):
            size, source, extra = _PICTURES[name]
            subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi",
                            "-i", "%s=size=%s:duration=1" % (source, size) if source == "testsrc2"
                            else "%s:size=%s:duration=1" % (source, size),
                            "-frames:v", "1"] + extra + [path], check=True)
        return path


def device_reply(ctx, peer, req, authorised):
    """The RESPONSE of a snapshot request when the listener serves snapshots; else None."""
    section = ctx.config.get("snapshot")
    if section is None or req["path"] != _PATH:
        return None
    params = dict(urllib.parse.parse_qsl(req["query"], keep_blank_values=True))
    if params.get("media") != "JPEG":
        return None
    if not authorised:
        return proto_http.unauthorised(ctx)
    kind = "nvr_channel" if "nvr_channel" in params else "channel" if "channel" in params else "camera"
    try:
        channel = int(params.get(kind, "0")) if kind != "camera" else 0
    except ValueError:
        return {"status": 400, "body_lines": ["-1", "Bad Request"]}
    with ctx.state_lock:
        ctx.state.setdefault(("snapshot-requests", ctx.name), []).append([channel, kind])
    if channel in section.get("fail", []):
        return {"status": 503, "body_lines": ["-1", "Unavailable"]}
    name = section.get("channels", {}).get(str(channel), section.get("default"))
    if name not in _PICTURES:
        return {"status": 404, "body_lines": ["-1", "Not Found"]}
    return {"status": 200, "content_type": "image/jpeg", "body_file": picture_file(name),
            "delay_ms": section.get("delay_ms", 0)}
