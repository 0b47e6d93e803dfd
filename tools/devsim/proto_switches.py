"""The device's arm switch and its per-channel event push switches, kept between requests.

An http or device listener whose section has "alarm": {"arm": "on" | "off"} serves
"/cgi-bin/supervisor/AlarmSystem.cgi":
  action=get&operate=arm              -> "0", "OK", "arm=<on|off>"
  action=set&operate=arm&value=on|off -> "0", "OK" (the state changes); another value -> 400
One whose section has "detection": {"channels": N, "on": [channel numbers]} (default: none on)
answers "/cgi-bin/user/Config.cgi" (any user folder) for the NVR.Detection group:
  action=get&category=NVR.Detection.*  -> "0", "OK", "NVR.Detection.CH<n>.GuardEnable=ON|OFF" for
                                          n = 1..N
  action=set&NVR.Detection.CH<n>.GuardEnable=ON|OFF... -> "0", "OK"; every pair is applied, a
                                          channel outside 1..N or a value other than ON/OFF
                                          answers 400 and changes nothing.
Each set served is appended to the shared state's ("switch-sets", listener) as the query's pairs.
Section keys "alarm_status" / "detection_status": a status to answer every such request with
(a refusing device). Other requests are left to the listener's routes.
"""

import re
import urllib.parse

import proto_http

FOLDERS = ("user", "power", "supervisor")
_GUARD = re.compile(r"^NVR\.Detection\.CH(\d+)\.GuardEnable$")


def _answer(status, lines):
    return {"status": status, "body_lines": lines}


def _record(ctx, pairs):
    with ctx.state_lock:
        ctx.state.setdefault(("switch-sets", ctx.name), []).append(pairs)


def _alarm(ctx, section, params, pairs):
    with ctx.state_lock:
        arm = ctx.state.setdefault(("arm", ctx.name), str(section.get("arm", "off")).lower())
    if params.get("operate") != "arm":
        return _answer(400, ["-1", "Bad Request"])
    if params.get("action") == "get":
        return _answer(200, ["0", "OK", "arm=" + arm])
    if params.get("action") == "set" and params.get("value") in ("on", "off"):
        with ctx.state_lock:
            ctx.state[("arm", ctx.name)] = params["value"]
        _record(ctx, pairs)
        return _answer(200, ["0", "OK"])
    return _answer(400, ["-1", "Bad Request"])


def _detection(ctx, section, params, pairs):
    channels = int(section.get("channels", 16))
    with ctx.state_lock:
        on = ctx.state.setdefault(("detection", ctx.name), {n: n in section.get("on", []) for n in range(1, channels + 1)})
        current = dict(on)
    if params.get("action") == "get":
        return _answer(200, ["0", "OK"] + ["NVR.Detection.CH%d.GuardEnable=%s" % (n, "ON" if current[n] else "OFF")
                                           for n in range(1, channels + 1)])
    changes = {}
    for key, value in pairs:
        if key == "action":
            continue
        match = _GUARD.match(key)
        if not match or not 1 <= int(match.group(1)) <= channels or value not in ("ON", "OFF"):
            return _answer(400, ["-1", "Bad Request"])
        changes[int(match.group(1))] = value == "ON"
    with ctx.state_lock:
        on.update(changes)
    _record(ctx, pairs)
    return _answer(200, ["0", "OK"])


def device_reply(ctx, peer, req, authorised):
    """The RESPONSE of an arm or detection request when the listener keeps them; else None."""
    parts = req["path"].split("/")
    if len(parts) != 4 or parts[1] != "cgi-bin" or parts[2] not in FOLDERS:
        return None
    pairs = urllib.parse.parse_qsl(req["query"], keep_blank_values=True)
    params = dict(pairs)
    if parts[3] == "AlarmSystem.cgi" and parts[2] == "supervisor" and "alarm" in ctx.config:
        kind, section = "alarm", ctx.config["alarm"]
    elif parts[3] == "Config.cgi" and "detection" in ctx.config and (
            params.get("category") == "NVR.Detection.*" or any(_GUARD.match(k) for k, _ in pairs)):
        kind, section = "detection", ctx.config["detection"]
    else:
        return None
    if not authorised:
        return proto_http.unauthorised(ctx)
    if kind + "_status" in ctx.config:
        return _answer(int(ctx.config[kind + "_status"]), ["-1", "Refused"])
    return _alarm(ctx, section, params, pairs) if kind == "alarm" else _detection(ctx, section, params, pairs)
