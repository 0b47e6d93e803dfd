#!/usr/bin/env python3
"""Scripted RTSP responder: plays a device's side of an RTSP exchange from a script of
expected requests and canned answers, and reports every message it receives byte for byte.

Standard library only. Written from the devices' external interface; it shares no code with
the client, so that a misreading is not repeated on both sides.

Standalone:

  rtsp_responder.py --script FILE [--port N] [--log FILE]

prints "PORT <n>" when it listens on 127.0.0.1, then for each connection and message:

  CONNECT <conn>
  RECV <conn> <hex of the message's exact bytes>
  STRAY <conn> <hex of empty lines received between messages>
  SENT <conn> <hex of the bytes sent>
  ERROR <conn> <text>             (a request that the script did not expect)
  CLOSED <conn>

It stops on SIGTERM or SIGINT, or when its standard input reaches end of file. --log also
writes the messages as readable JSON lines.

As a devsim protocol module it offers handle_connection(conn, peer, ctx): the listener's
scenario section is the script, and each received message goes to ctx.capture.

The script (JSON) is run from the start for every connection:

  {"steps": [
     {"expect": "OPTIONS", "reply": "RTSP/1.0 200 OK\\r\\nCSeq: {cseq}\\r\\n\\r\\n"},
     {"expect": "DESCRIBE",
      "reply": "RTSP/1.0 200 OK\\r\\nCSeq: {cseq}\\r\\nContent-Length: {body_length}\\r\\n\\r\\n{body}",
      "body": "v=0\\r\\n..."},
     {"send": "GET / IPCP/1.0\\r\\nCSeq: 9\\r\\n\\r\\n"},
     {"expect": "*"},
     {"expect": "TEARDOWN", "reply": "...", "close": true}
   ],
   "session": "12345678"}

A step may: "send" bytes at once; then "expect" one message (its method, the first word of
its first line, or "*" for any) and, after "delay" seconds, send its "reply"; then "stream" RTP
interleaved on the connection from an elementary stream (see rtp_stream.py; it goes on beside
the following steps until it ends, a TEARDOWN arrives or the connection closes); then "close"
the connection. Interleaved frames the client sends ('$', channel, length: RTCP) are reported as
INTERLEAVED <conn> <hex> and are not messages; when a stream ends, STREAMED <conn> <frames>. Texts are sent as Latin-1, so "\\u0000".."\\u00ff" give any byte. In them
{cseq} is the message's CSeq, {url} its URI, {port} the listening port, {session} the
script's session id, {body} and {body_length} the step's "body" and its length in bytes.
After the last step the connection stays open and further messages are only reported.
"""

import argparse
import binascii
import json
import os
import select
import signal
import socket
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import channel_stream  # noqa: E402

MAX_MESSAGE = 1 << 20


def read_message(sock, pending, stray=None, interleaved=None):
    """One message (header block and Content-Length body) from `pending` + the socket.
    Empty lines before it are skipped, as RTSP servers do, and handed to `stray`; '$'-framed
    binary data is handed whole to `interleaved`. Answers (message bytes, rest) or (None, rest)
    at end of stream."""
    while True:
        skipped = len(pending) - len(pending.lstrip(b"\r\n"))
        if skipped and stray:
            stray(pending[:skipped])
        pending = pending[skipped:]
        if pending[:1] == b"$":
            while len(pending) < 4 or len(pending) < 4 + int.from_bytes(pending[2:4], "big"):
                chunk = sock.recv(65536)
                if not chunk:
                    return None, pending
                pending += chunk
            size = 4 + int.from_bytes(pending[2:4], "big")
            if interleaved:
                interleaved(pending[:size])
            pending = pending[size:]
            continue
        if pending:
            break
        chunk = sock.recv(65536)
        if not chunk:
            return None, pending
        pending += chunk
    while b"\r\n\r\n" not in pending:
        if len(pending) > MAX_MESSAGE:
            return None, pending
        chunk = sock.recv(65536)
        if not chunk:
            return None, pending
        pending += chunk
    end = pending.index(b"\r\n\r\n") + 4
    length = 0
    for line in pending[:end].split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            try:
                length = int(value.strip())
            except ValueError:
                length = 0
    while len(pending) < end + length:
        chunk = sock.recv(65536)
        if not chunk:
            return None, pending
        pending += chunk
    return pending[: end + length], pending[end + length:]


def first_line_words(message):
    return message.split(b"\r\n", 1)[0].decode("latin-1").split(" ")


def header(message, name):
    for line in message.split(b"\r\n\r\n", 1)[0].split(b"\r\n")[1:]:
        key, _, value = line.partition(b":")
        if key.strip().lower() == name.lower():
            return value.strip().decode("latin-1")
    return ""


def fill(text, values):
    for key, value in values.items():
        text = text.replace("{" + key + "}", value)
    return text.encode("latin-1")


class Reporter:
    """Where received and sent bytes are reported: standard output lines, a JSON log, and
    (inside devsim) the simulator's capture."""

    def __init__(self, log_path=None, capture=None, listener="rtsp"):
        self.lock = threading.Lock()
        self.log = open(log_path, "a", encoding="utf-8") if log_path else None
        self.capture = capture
        self.listener = listener
        self.to_stdout = capture is None

    def line(self, kind, conn, data=None, text=None):
        with self.lock:
            if self.to_stdout:
                out = "%s %d" % (kind, conn)
                if data is not None:
                    out += " " + binascii.hexlify(data).decode("ascii")
                if text is not None:
                    out += " " + text
                try:
                    sys.stdout.write(out + "\n")
                    sys.stdout.flush()
                except OSError:
                    self.to_stdout = False  # nobody reads us any more
            if self.log:
                entry = {"t": round(time.time(), 3), "conn": conn, "kind": kind}
                if data is not None:
                    entry["bytes"] = data.decode("latin-1")
                if text is not None:
                    entry["text"] = text
                self.log.write(json.dumps(entry) + "\n")
                self.log.flush()
            if self.capture is not None and kind == "RECV":
                self.capture.record(self.listener, "conn%d" % conn, data, kind="rtsp")
            if self.capture is not None and kind == "INTERLEAVED":
                self.capture.record(self.listener, "conn%d" % conn, data, kind="interleaved")
            if self.capture is not None and kind == "STREAMED":
                self.capture.record(self.listener, "conn%d" % conn, text.encode("ascii"), kind="streamed")


def serve(sock, script, port, number, reporter, base_dir=""):
    """Runs the script on one connection."""
    reporter.line("CONNECT", number)
    pending = b""
    send_lock = threading.Lock()
    stop_stream = threading.Event()
    streams = []

    def send(data):
        with send_lock:
            sock.sendall(data)

    def stray(data):
        reporter.line("STRAY", number, data)

    def interleaved(data):
        reporter.line("INTERLEAVED", number, data)

    def start_stream(config):
        streamer = channel_stream.streamer_for(config, send, stop_stream, base_dir)

        def run():
            streamer.run()
            reporter.line("STREAMED", number, text=str(streamer.sent_frames))

        thread = threading.Thread(target=run, daemon=True)
        streams.append(thread)
        thread.start()

    def received(message):
        reporter.line("RECV", number, message)
        if first_line_words(message)[0] == "TEARDOWN":
            stop_stream.set()

    session = str(script.get("session", "12345678"))
    try:
        for step in script.get("steps", []):
            values = {"port": str(port), "session": session, "cseq": "", "url": ""}
            if "send" in step:
                data = fill(step["send"], values)
                send(data)
                reporter.line("SENT", number, data)
            if "expect" in step:
                message, pending = read_message(sock, pending, stray, interleaved)
                if message is None:
                    return
                received(message)
                words = first_line_words(message)
                if step["expect"] != "*" and words[0] != step["expect"]:
                    reporter.line("ERROR", number, text="expected %s, got %s" % (step["expect"], words[0]))
                    return
                values["cseq"] = header(message, b"cseq")
                values["url"] = words[1] if len(words) > 1 else ""
            if "reply" in step:
                body = step.get("body", "")
                values["body"] = body
                values["body_length"] = str(len(body.encode("latin-1")))
                if step.get("delay"):
                    time.sleep(float(step["delay"]))
                data = fill(step["reply"], values)
                send(data)
                reporter.line("SENT", number, data)
            if "stream" in step:
                start_stream(step["stream"])
            if step.get("close"):
                return
        while True:
            message, pending = read_message(sock, pending, stray, interleaved)
            if message is None:
                return
            received(message)
    except OSError:
        return
    finally:
        stop_stream.set()
        try:
            sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        for thread in streams:
            thread.join(5)
        try:
            sock.close()
        except OSError:
            pass
        reporter.line("CLOSED", number)


_counter_lock = threading.Lock()
_counter = [0]


def _next_number():
    with _counter_lock:
        _counter[0] += 1
        return _counter[0]


def handle_connection(conn, peer, ctx):
    """devsim's protocol entry: the listener's scenario section is the script."""
    port = conn.getsockname()[1]
    serve(conn, ctx.config, port, _next_number(), Reporter(capture=ctx.capture, listener=ctx.name), ctx.base_dir)


def main(argv=None):
    ap = argparse.ArgumentParser(description="scripted RTSP responder")
    ap.add_argument("--script", required=True, help="script file (JSON)")
    ap.add_argument("--port", type=int, default=0, help="0 picks a free port")
    ap.add_argument("--log", help="JSON lines of every message")
    args = ap.parse_args(argv)
    with open(args.script, encoding="utf-8") as f:
        script = json.load(f)
    reporter = Reporter(args.log)

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", args.port))
    listener.listen(16)
    listener.settimeout(0.2)
    port = listener.getsockname()[1]

    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    watched = [listener, sys.stdin.fileno()]

    sys.stdout.write("PORT %d\n" % port)
    sys.stdout.flush()
    while not stop.is_set():
        try:
            ready, _, _ = select.select(watched, [], [], 0.2)
        except InterruptedError:
            continue
        if sys.stdin.fileno() in ready:
            try:
                if not os.read(sys.stdin.fileno(), 4096):
                    break  # the test that started us has gone
            except OSError:
                break
        if listener not in ready:
            continue
        try:
            conn, _ = listener.accept()
        except (socket.timeout, BlockingIOError):
            continue
        except OSError:
            break
        conn.settimeout(None)
        threading.Thread(target=serve, args=(conn, script, port, _next_number(), reporter,
                                             os.path.dirname(os.path.abspath(args.script))), daemon=True).start()
    listener.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
