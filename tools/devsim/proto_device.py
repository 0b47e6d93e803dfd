"""devsim's device port: a recorder serves its CGI programs and its live RTSP dialect on one
TCP port, and the recorder's login and download interface (proto_recorder.py) when the scenario
has a recorder section (the listener's "recorder" key, "recorder" by default). A connection
whose first word is an RTSP method goes to the scripted RTSP responder
(rtsp_responder.py) with the scenario section named by the listener's "rtsp" key ("rtsp" by
default); any other connection to the http protocol with the listener's own section. The
RTSP section may be a list of scripts: the n-th RTSP connection runs script n (the last one
repeating), for a device that refuses the first session and accepts the next. Several listeners
may share one script: "{listener}" in a stream's "file" becomes the listener's name, so each
device streams a file of its own.

    {"listeners": [{"name": "http", "protocol": "device"}],
     "http": {...routes...},
     "rtsp": {...script...}}
"""

import socket

import proto_http
import proto_recorder
import rtsp_responder

TRANSPORT = "tcp"

RTSP_METHODS = {b"OPTIONS", b"DESCRIBE", b"SETUP", b"PLAY", b"PAUSE", b"TEARDOWN", b"GET_PARAMETER",
                b"SET_PARAMETER", b"ANNOUNCE", b"RECORD"}


def _first_word(conn, timeout=10.0):
    """The first word of what the peer sends, left in the socket; b"" when it sends nothing."""
    conn.settimeout(timeout)
    try:
        head = conn.recv(16, socket.MSG_PEEK)
    except OSError:
        return b""
    finally:
        conn.settimeout(None)
    return head.split(b" ", 1)[0]


def _recorder_request(conn, word, ctx):
    """True when the connection is for the scenario's recorder: a recorder path, or a raw
    request text (a binary-reply recorder)."""
    if ctx.listener.get("recorder", "recorder") not in ctx.scenario:
        return False
    if word.startswith(b"/"):
        return True
    try:
        head = conn.recv(512, socket.MSG_PEEK)
    except OSError:
        return False
    parts = head.split(b"\r\n", 1)[0].split(b" ")
    path = parts[1].split(b"?", 1)[0].decode("latin-1") if len(parts) > 1 else ""
    return proto_recorder.serves(path)


class _RecorderContext:
    """The device listener's context with the recorder's section as its configuration."""

    def __init__(self, ctx):
        self.__dict__.update(ctx.__dict__)
        self.config = ctx.scenario.get(ctx.listener.get("recorder", "recorder"), {})

    def log(self, text):
        self.sim.log("%s: %s" % (self.name, text))


def _for_listener(script, name):
    """The script with "{listener}" in its streams' file names replaced by `name`."""
    steps = []
    for step in script.get("steps", []):
        stream = step.get("stream")
        if isinstance(stream, dict) and "{listener}" in str(stream.get("file", "")):
            step = dict(step, stream=dict(stream, file=stream["file"].replace("{listener}", name)))
        steps.append(step)
    return dict(script, steps=steps)


def handle_connection(conn, peer, ctx):
    word = _first_word(conn)
    if not word:
        return
    if _recorder_request(conn, word, ctx):
        proto_recorder.handle_connection(conn, peer, _RecorderContext(ctx))
        return
    if word in RTSP_METHODS:
        script = ctx.scenario.get(ctx.listener.get("rtsp", "rtsp"), {})
        if isinstance(script, list):
            with ctx.state_lock:
                index = ctx.state.get("device-rtsp-connections", 0)
                ctx.state["device-rtsp-connections"] = index + 1
            script = script[min(index, len(script) - 1)] if script else {}
        script = _for_listener(script, ctx.name)
        port = conn.getsockname()[1]
        reporter = rtsp_responder.Reporter(capture=ctx.capture, listener=ctx.name)
        rtsp_responder.serve(conn, script, port, rtsp_responder._next_number(), reporter, ctx.base_dir)
        return
    proto_http.handle_connection(conn, peer, ctx)
