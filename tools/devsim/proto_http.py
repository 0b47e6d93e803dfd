"""The device's HTTP/CGI interface: requests are matched against the scenario's routes and
answered as the route says (status, headers, key=value text, JPEG bodies, slow, truncated or
oversized replies, early close, raw bytes). Every request is captured byte for byte before the
answer goes out; multipart uploads also have each part saved on its own.

Scenario section (the listener's name, normally "http"):
  {"auth": {"user": "...", "password": "...", "unauthorized": RESPONSE},
   "routes": [ROUTE, ...],
   "default": RESPONSE}
ROUTE: match keys "path" (exact), "method", "query" (exact), "query_contains" (all of a list or
one text), "action" (the value of action=), then either RESPONSE keys or "responses": [RESPONSE,
...] used one per hit (the last repeats). "auth": false lets a route through without credentials.
RESPONSE keys are listed in README.md.
"""

import base64
import socket
import struct
import time
import urllib.parse

import proto_account
import proto_doors
import proto_titles
import proto_face
import proto_facecmd
import proto_syslog
import proto_rule
import proto_counting
import proto_snapshot
import proto_webpages
import proto_push
import proto_switches
import serial_keys

TRANSPORT = "tcp"
MAX_HEADER = 64 * 1024
MAX_BODY = 64 * 1024 * 1024

REASONS = {200: "OK", 208: "Already Reported", 400: "Bad Request", 401: "Unauthorized", 403: "Forbidden",
           404: "Not Found", 500: "Internal Server Error", 503: "Service Unavailable"}


def _read_request(conn, timeout):
    """The request's exact bytes (header and Content-Length body), or None when the peer went."""
    conn.settimeout(timeout)
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(65536)
        if not chunk:
            return None if not data else data
        data += chunk
        if len(data) > MAX_HEADER and b"\r\n\r\n" not in data:
            return data
    head, _, rest = data.partition(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            try:
                length = min(int(value.strip()), MAX_BODY)
            except ValueError:
                length = 0
    while len(rest) < length:
        chunk = conn.recv(65536)
        if not chunk:
            break
        rest += chunk
    return head + b"\r\n\r\n" + rest


def _parse(raw):
    head, _, body = raw.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    parts = lines[0].split(" ")
    method = parts[0] if parts else ""
    target = parts[1] if len(parts) > 1 else ""
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers[name.strip().lower()] = value.strip()
    path, _, query = target.partition("?")
    return {"method": method, "target": target, "path": path, "query": query, "headers": headers, "body": body}


def _action(query):
    for item in query.split("&"):
        key, _, value = item.partition("=")
        if key == "action":
            return value
    return None


def _matches(route, req):
    if "path" in route and route["path"] != req["path"]:
        return False
    if "method" in route and route["method"] != req["method"]:
        return False
    if "query" in route and route["query"] != req["query"]:
        return False
    if "action" in route and route["action"] != _action(req["query"]):
        return False
    wanted = route.get("query_contains", [])
    if isinstance(wanted, str):
        wanted = [wanted]
    return all(w in req["query"] for w in wanted)


def basic_credentials(header):
    """The "user:password" text of a Basic Authorization header, or None."""
    if not header.startswith("Basic "):
        return None
    try:
        return base64.b64decode(header[6:]).decode("utf-8")
    except Exception:
        return None


def override_entry(ctx, path, counter):
    """The scenario's "overrides" entry of `path`; a list gives one item per hit, the last
    repeating (hits counted under `counter` in the listener's state)."""
    entry = ctx.config.get("overrides", {}).get(path)
    if isinstance(entry, list):
        with ctx.state_lock:
            hits = ctx.state.setdefault((counter, ctx.name), {})
            n = hits.get(path, 0)
            hits[path] = n + 1
        entry = entry[min(n, len(entry) - 1)] if entry else None
    return entry


def _authorised(ctx, route, req):
    auth = ctx.config.get("auth")
    if not auth or route.get("auth") is False:
        return True
    given = basic_credentials(req["headers"].get("authorization", ""))
    return given == "%s:%s" % (auth.get("user"), auth.get("password"))


def unauthorised(ctx):
    """The answer to a request without the section's account."""
    auth = ctx.config.get("auth", {})
    return auth.get("unauthorized", {
        "status": 401, "headers": [["WWW-Authenticate", 'Basic realm="%s"' % auth.get("realm", "device")]],
        "body": "401 Unauthorized\n"})


def _jpeg(size):
    """A JPEG-shaped body of `size` bytes: start marker, filler, end marker."""
    size = max(int(size), 4)
    return b"\xff\xd8" + b"\x00" * (size - 4) + b"\xff\xd9"


def _body(ctx, resp):
    if "body_lines" in resp:
        return ("\n".join(resp["body_lines"]) + "\n").encode("utf-8")
    if "body" in resp:
        return resp["body"].encode("utf-8")
    if "body_b64" in resp:
        return base64.b64decode(resp["body_b64"])
    if "body_file" in resp:
        import os
        with open(os.path.join(ctx.base_dir, resp["body_file"]), "rb") as f:
            return f.read()
    if "jpeg" in resp:
        return _jpeg(resp["jpeg"].get("size", 2048))
    if "oversized" in resp:
        unit = resp.get("fill", "x").encode("utf-8")
        n = int(resp["oversized"])
        return (unit * (n // len(unit) + 1))[:n]
    return b""


def compose(ctx, resp):
    """The bytes of a response description."""
    if "raw" in resp:
        return resp["raw"].encode("latin-1")
    if "raw_b64" in resp:
        return base64.b64decode(resp["raw_b64"])
    status = int(resp.get("status", 200))
    reason = resp.get("reason", REASONS.get(status, "Status"))
    body = _body(ctx, resp)
    headers = resp.get("headers", [])
    if isinstance(headers, dict):
        headers = list(headers.items())
    lines = ["HTTP/1.1 %d %s" % (status, reason)]
    names = {h[0].lower() for h in headers}
    if "content-type" not in names and resp.get("content_type", "") != "omit":
        lines.append("Content-Type: " + resp.get("content_type",
                                                 "image/jpeg" if "jpeg" in resp else "text/plain"))
    for name, value in headers:
        lines.append("%s: %s" % (name, value))
    length = resp.get("content_length", len(body))
    if length != "omit" and "content-length" not in names:
        lines.append("Content-Length: %s" % length)
    lines.append("Connection: close")
    return ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1") + body


def multipart_parts(req):
    """The (head bytes, content bytes) of each part of a multipart/form-data request; [] for
    any other request."""
    ctype = req["headers"].get("content-type", "")
    if "multipart/form-data" not in ctype or "boundary=" not in ctype:
        return []
    boundary = ctype.split("boundary=", 1)[1].strip().strip('"').encode("latin-1")
    parts = []
    for part in req["body"].split(b"--" + boundary)[1:-1]:
        head, _, content = part.partition(b"\r\n\r\n")
        if content.endswith(b"\r\n"):
            content = content[:-2]
        parts.append((head, content))
    return parts


def _save_parts(ctx, seq, req):
    if not ctx.capture.directory:
        return
    import os
    for i, (_, content) in enumerate(multipart_parts(req)):
        name = "%04d-%s.part%d" % (seq, ctx.name, i + 1)
        with open(os.path.join(ctx.capture.directory, name + ".tmp"), "wb") as f:
            f.write(content)
        os.replace(os.path.join(ctx.capture.directory, name + ".tmp"), os.path.join(ctx.capture.directory, name))


def _choose(ctx, req):
    for index, route in enumerate(ctx.config.get("routes", [])):
        if not _matches(route, req):
            continue
        if not _authorised(ctx, route, req):
            return unauthorised(ctx)
        responses = route.get("responses")
        if not responses:
            return route
        with ctx.state_lock:
            hits = ctx.state.setdefault(("http-hits", ctx.name), {})
            n = hits.get(index, 0)
            hits[index] = n + 1
        return responses[min(n, len(responses) - 1)]
    return ctx.config.get("default", {"status": 404, "content_type": "text/html",
                                      "body": "<html><body><img src=\"/f404.jpg\"></body></html>\n"})


def _send(conn, data, resp):
    delay = resp.get("delay_ms", 0)
    if delay:
        time.sleep(delay / 1000.0)
    if "truncate_at" in resp:
        data = data[:int(resp["truncate_at"])]
    chunk = int(resp.get("chunk_size", 0))
    if chunk > 0:
        pause = resp.get("chunk_delay_ms", 0) / 1000.0
        for i in range(0, len(data), chunk):
            conn.sendall(data[i:i + chunk])
            if pause:
                time.sleep(pause)
    else:
        conn.sendall(data)


def _talk_sink(conn, peer, ctx, resp, seq):
    """The connection carries on (a talk request): whatever follows is captured as a stream,
    with its arrival times as "arrivals" lines "<ms since the reply> <bytes>". A slow reader
    takes `read_chunk` bytes every `read_delay_ms`; `drop_after_bytes` closes the connection
    once that much arrived (a dropped talk)."""
    conn.settimeout(resp.get("keep_open_timeout", 10))
    chunk_size = int(resp.get("read_chunk", 65536))
    pause = resp.get("read_delay_ms", 0) / 1000.0
    drop_after = resp.get("drop_after_bytes")
    if chunk_size < 65536:
        try:
            conn.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        except OSError:
            pass
    start = time.monotonic()
    stream = b""
    arrivals = []
    try:
        while True:
            want = chunk_size
            if drop_after is not None:
                want = min(want, max(1, int(drop_after) - len(stream)))
            chunk = conn.recv(want)
            if not chunk:
                break
            stream += chunk
            arrivals.append("%.3f %d" % ((time.monotonic() - start) * 1000.0, len(chunk)))
            if drop_after is not None and len(stream) >= int(drop_after):
                break
            if pause:
                time.sleep(pause)
    except OSError:
        pass
    if stream:
        ctx.capture.record(ctx.name, peer, stream, kind="stream", note="stream of %d" % seq)
        ctx.capture.record(ctx.name, peer, ("\n".join(arrivals) + "\n").encode(), kind="arrivals",
                           note="arrivals of %d" % seq)
    if drop_after is not None:
        try:
            conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))  # reset
        except OSError:
            pass


def handle_connection(conn, peer, ctx):
    raw = _read_request(conn, ctx.config.get("read_timeout", 10))
    if raw is None:
        return
    seq = ctx.capture.record(ctx.name, peer, raw)
    req = _parse(raw)
    _save_parts(ctx, seq, req)
    serial_keys.capture(ctx, peer, req)
    resp = proto_push.device_reply(ctx, peer, req, _authorised(ctx, {}, req))
    if resp is None:
        resp = proto_account.service_reply(ctx, peer, req)
    if resp is None:
        resp = proto_webpages.page_reply(ctx, req)
    if resp is None:
        resp = proto_switches.device_reply(ctx, peer, req, _authorised(ctx, {}, req))
    if resp is None:
        resp = proto_titles.device_reply(ctx, peer, req, _authorised(ctx, {}, req))
    if resp is None:
        resp = proto_doors.device_reply(ctx, peer, req, _authorised(ctx, {}, req))
    if resp is None:
        resp = proto_facecmd.device_reply(ctx, peer, req, _authorised(ctx, {}, req))
    if resp is None:
        resp = proto_face.device_reply(ctx, peer, req, _authorised(ctx, {}, req))
    if resp is None:
        resp = proto_syslog.device_reply(ctx, peer, req, _authorised(ctx, {}, req))
    if resp is None:
        resp = proto_rule.device_reply(ctx, peer, req, _authorised(ctx, {}, req))
    if resp is None:
        resp = proto_counting.device_reply(ctx, peer, req, _authorised(ctx, {}, req))
    if resp is None:
        resp = proto_snapshot.device_reply(ctx, peer, req, _authorised(ctx, {}, req))
    if resp is None:
        resp = _choose(ctx, req)
    ctx.log("%s %s %s -> %s" % (peer, req["method"], req["target"][:120],
                                resp.get("status", "raw" if "raw" in resp or "raw_b64" in resp else 200)))
    if resp.get("close") == "before_reply":
        return
    _send(conn, compose(ctx, resp), resp)
    if resp.get("keep_open"):
        _talk_sink(conn, peer, ctx, resp, seq)
    elif resp.get("hold_open_ms"):
        time.sleep(resp["hold_open_ms"] / 1000.0)
