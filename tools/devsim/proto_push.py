"""Push registration, both ends the phone talks to.

The device's side (an http or device listener whose section has "push": {...}): the push CGIs
"/cgi-bin/<user|power|supervisor>/Notify.cgi", ".../IphoneConnect.cgi" and ".../SMSServer.cgi".
SMSServer.cgi carries the whole inner request as "action=redirect&data=" + standard Base64; the
device decodes it and serves it as if asked directly. Each request served is appended to the
shared state's ("push-device", listener) as {"folder", "via" ("direct" or "relay"), "inner"
(path and query), "params" (the inner query's pairs, in order)} and captured as an item
"push-inner" (the inner request's text). Answers: "0", "OK"; a relay request whose data is no
Base64 of a known inner path gets "-1" and "Bad Request" (status 400). Section keys: "status"
(a status to answer every push CGI with, to play an unreachable or refusing device).

The push server (a listener with "protocol": "push"): plain HTTP.
  GetKey.cgi?MAC=<mac> or ?KEY=<random text>  -> "0", "OK", "key=<key>"; the key is the section's
      "key" (default: 16 random hex digits per request) and is remembered per name.
  PushNotifyDBRemove.cgi / RemoveNotifyDevice.cgi ?SessionID=&MAC=&TokenID=
  PushSetSound.cgi ?SessionID=&DeviceType=&TokenID=&SoundName=
      The SessionID must be the upper-case hex of the first 10 bytes of MD5(name + key), name
      being the MAC or the random text given to GetKey.cgi; otherwise 403. Accepted requests go
      to the shared state's ("push-server", listener) as {"path", "params"}; a removal drops the
      MAC's row from ("push-table", listener), a dict MAC -> token that the section's "table"
      fills at start.
"""

import base64
import binascii
import hashlib
import os
import urllib.parse

import proto_http

TRANSPORT = "tcp"

FOLDERS = ("user", "power", "supervisor")
INNER = {"/cgi-bin/Notify.cgi": "Notify.cgi", "/cgi-bin/IphoneConnect.cgi": "IphoneConnect.cgi"}


def _pairs(query):
    return urllib.parse.parse_qsl(query, keep_blank_values=True)


def _answer(status, lines):
    return {"status": status, "body_lines": lines}


def _record(ctx, peer, key, entry, capture=None):
    with ctx.state_lock:
        ctx.state.setdefault((key, ctx.name), []).append(entry)
    if capture is not None:
        ctx.capture.record(ctx.name, peer, capture.encode("latin-1", "replace"), kind="push-inner")


def device_reply(ctx, peer, req, authorised):
    """The RESPONSE of a push CGI when the listener serves push and the path is one; else None."""
    section = ctx.config.get("push")
    if section is None:
        return None
    parts = req["path"].split("/")
    if len(parts) != 4 or parts[1] != "cgi-bin" or parts[2] not in FOLDERS:
        return None
    program = parts[3]
    if program not in ("Notify.cgi", "IphoneConnect.cgi", "SMSServer.cgi"):
        return None
    if not authorised:
        return proto_http.unauthorised(ctx)
    if "status" in section:
        return _answer(int(section["status"]), ["-1", "Refused"])
    if program == "SMSServer.cgi":
        params = dict(_pairs(req["query"]))
        try:
            if params.get("action") != "redirect":
                raise ValueError("no redirect")
            inner = base64.b64decode(params.get("data", ""), validate=True).decode("utf-8")
        except (ValueError, binascii.Error, UnicodeDecodeError):
            return _answer(400, ["-1", "Bad Request"])
        path, _, query = inner.partition("?")
        if path not in INNER:
            return _answer(400, ["-1", "Bad Request"])
        via = "relay"
    else:
        path, query, via = "/cgi-bin/" + program, req["query"], "direct"
        inner = path + "?" + query
    _record(ctx, peer, "push-device", {"folder": parts[2], "via": via, "inner": inner, "params": _pairs(query)},
            capture=inner)
    return _answer(200, ["0", "OK"])


def session_id(name, key):
    return hashlib.md5((name + key).encode("utf-8")).hexdigest()[:20].upper()


def _server_reply(ctx, req):
    params = dict(_pairs(req["query"]))
    name = req["path"].rsplit("/", 1)[-1]
    with ctx.state_lock:
        keys = ctx.state.setdefault(("push-keys", ctx.name), {})
        table = ctx.state.setdefault(("push-table", ctx.name), dict(ctx.config.get("table", {})))
    if name == "GetKey.cgi":
        who = params.get("MAC", params.get("KEY"))
        if not who:
            return _answer(400, ["-1", "Bad Request"])
        key = ctx.config.get("key") or binascii.hexlify(os.urandom(8)).decode()
        with ctx.state_lock:
            keys[who] = key
        return _answer(200, ["0", "OK", "key=" + key])
    if name in ("PushNotifyDBRemove.cgi", "RemoveNotifyDevice.cgi", "PushSetSound.cgi"):
        who = params.get("MAC") if name != "PushSetSound.cgi" else None
        with ctx.state_lock:
            candidates = [who] if who is not None else list(keys)
            valid = any(w in keys and session_id(w, keys[w]) == params.get("SessionID") for w in candidates)
        if not valid:
            return _answer(403, ["-1", "Session invalid"])
        _record(ctx, None, "push-server", {"path": req["path"], "params": _pairs(req["query"])})
        if who is not None:
            with ctx.state_lock:
                table.pop(who, None)
        return _answer(200, ["0", "OK"])
    return None


def handle_connection(conn, peer, ctx):
    """The push server: one request per connection."""
    raw = proto_http._read_request(conn, ctx.config.get("read_timeout", 10))
    if raw is None:
        return
    ctx.capture.record(ctx.name, peer, raw)
    req = proto_http._parse(raw)
    resp = _server_reply(ctx, req) or ctx.config.get("default", {"status": 404, "body": "404\n"})
    override = ctx.config.get("overrides", {}).get(req["path"])
    if override:
        resp = override
    ctx.log("%s %s %s -> %s" % (peer, req["method"], req["target"][:120], resp.get("status", 200)))
    conn.sendall(proto_http.compose(ctx, resp))
