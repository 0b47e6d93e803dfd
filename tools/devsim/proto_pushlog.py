"""The push-log service: the notifications kept for a phone, read a page at a time and cleared.

A listener with "protocol": "pushlog", plain HTTP, one request per connection. Its section:
  "entries": [{"serid": 9001, "mac": "00:11:22:33:44:55", "badge": 1, "name": "Gate",
               "message": "Motion", "time": 1709802000, "method": "DownloadPlayBack",
               "channel": 2}, ...]               rows in the order the service sends them
  "generate": {"count": 250, "mac": ..., "method": ..., "channel": ..., "time": ...}
                                                 adds `count` rows named "Entry N" after those
  "expire": N or "always"   answers a next page (serid other than "0") with "-4",
                            "session expire" N times (or every time)
  "key_reply": RESPONSE     answers every GetKey.cgi with it (a failing key exchange)
  "clear_status": STATUS    answers clear_log with that status and "-1", "Failed"
  "overrides": {path: RESPONSE}

GetKey.cgi?KEY=<key> answers one line, the service's reply text R; the session id is then the
standard Base64 of the lower-case hex MD5 of "<key>_<R>", which smslog.cgi wants as SESSIONID
(otherwise "-4", "session expire"). smslog.cgi?action=get_log&page_size=&token_id=&serid=&SESSIONID=
&app_id= answers "0", "OK", "list.count=N" and "list.K=" lines of 13 fields joined by "&":
serid, mac, badge, name, -, message, -, -, -, time, -, method, channel; name and message in the
URL-safe Base64 of the app ("*" and "-" for "+" and "/", "_" for "="). serid "0" starts at the first
row, any other after the row of that serid. action=clear_log empties the rows. Requests go to the
shared state's ("pushlog", listener) as {"action", "params"}.
"""

import base64
import binascii
import hashlib
import os
import urllib.parse

import proto_http

TRANSPORT = "tcp"


def app_base64(text):
    encoded = base64.b64encode(text.encode("utf-8")).decode("ascii")
    return encoded.translate(str.maketrans("+/=", "*-_"))


def session_id(key, reply):
    digest = hashlib.md5((key + "_" + reply).encode("utf-8")).hexdigest()
    return base64.b64encode(digest.encode("ascii")).decode("ascii")


def _rows(config):
    rows = [dict(r) for r in config.get("entries", [])]
    gen = config.get("generate")
    if gen:
        base = int(gen.get("serid", 100000))
        for i in range(int(gen.get("count", 0))):
            rows.append({"serid": base - i, "mac": gen.get("mac", "00:11:22:33:44:55"), "badge": i + 1,
                         "name": gen.get("name", "Entry %d" % (i + 1)), "message": "Event %d" % (i + 1),
                         "time": int(gen.get("time", 1709802000)) - 60 * i,
                         "method": gen.get("method", "DownloadPlayBack"), "channel": int(gen.get("channel", 1))})
    return rows


def _line(row):
    fields = [str(row["serid"]), row.get("mac", ""), str(row.get("badge", 0)), app_base64(row.get("name", "")),
              "0", app_base64(row.get("message", "")), "0", "0", "0", str(row.get("time", 0)), "0",
              row.get("method", ""), str(row.get("channel", 0))]
    return "&".join(fields)


def _answer(status, lines):
    return {"status": status, "body_lines": lines}


def _reply(ctx, req):
    params = dict(urllib.parse.parse_qsl(req["query"], keep_blank_values=True))
    name = req["path"].rsplit("/", 1)[-1]
    with ctx.state_lock:
        state = ctx.state.setdefault(("pushlog-service", ctx.name),
                                     {"rows": _rows(ctx.config), "sessions": set(), "expired": 0})
    if name == "GetKey.cgi":
        key = params.get("KEY", "")
        if not key:
            return _answer(400, ["-1", "Bad Request"])
        if "key_reply" in ctx.config:
            return ctx.config["key_reply"]
        reply = binascii.hexlify(os.urandom(6)).decode()
        with ctx.state_lock:
            state["sessions"].add(session_id(key, reply))
        return {"status": 200, "body": reply + "\n"}
    if name != "smslog.cgi":
        return None
    action = params.get("action", "")
    with ctx.state_lock:
        ctx.state.setdefault(("pushlog", ctx.name), []).append({"action": action, "params": list(params.items())})
        valid = params.get("SESSIONID", "") in state["sessions"]
    if action == "get_log":
        serid = params.get("serid", "0")
        expire = ctx.config.get("expire", 0)
        with ctx.state_lock:
            if serid != "0" and (expire == "always" or state["expired"] < int(expire)):
                state["expired"] += 1
                valid = False
        if not valid:
            return _answer(200, ["-4", "session expire"])
        try:
            size = max(0, int(params.get("page_size", "100")))
        except ValueError:
            return _answer(400, ["-1", "Bad Request"])
        with ctx.state_lock:
            rows = list(state["rows"])
        start = 0
        if serid != "0":
            start = next((i + 1 for i, r in enumerate(rows) if str(r["serid"]) == serid), len(rows))
        page = rows[start:start + size]
        lines = ["0", "OK", "list.count=%d" % len(page)]
        lines += ["list.%d=%s" % (i + 1, _line(r)) for i, r in enumerate(page)]
        return _answer(200, lines)
    if action == "clear_log":
        if "clear_status" in ctx.config:
            return _answer(int(ctx.config["clear_status"]), ["-1", "Failed"])
        if not valid:
            return _answer(200, ["-4", "session expire"])
        with ctx.state_lock:
            state["rows"] = []
        return _answer(200, ["0", "OK"])
    return _answer(400, ["-1", "Bad Request"])


def handle_connection(conn, peer, ctx):
    raw = proto_http._read_request(conn, ctx.config.get("read_timeout", 10))
    if raw is None:
        return
    ctx.capture.record(ctx.name, peer, raw)
    req = proto_http._parse(raw)
    resp = ctx.config.get("overrides", {}).get(req["path"]) or _reply(ctx, req) or {"status": 404, "body": "404\n"}
    ctx.log("%s %s %s -> %s" % (peer, req["method"], req["target"][:120], resp.get("status", 200)))
    conn.sendall(proto_http.compose(ctx, resp))
