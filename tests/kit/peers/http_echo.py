"""A loopback HTTP peer for the URL session's tests: echoes what it was sent.

Prints "PORT <n>" once listening on 127.0.0.1. Paths:
  /echo            200, body: the method, the Cache-Control header, the X-Test header, the body
  /status/<code>   that status, body "status <code>"
  /redirect        302 to /echo
  /big?n=<bytes>   200 with that many bytes
"""
import http.server
import sys
import urllib.parse


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, status, body, headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("X-Peer", "echo")
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def handle_any(self):
        url = urllib.parse.urlparse(self.path)
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        if url.path == "/echo":
            text = "method=%s\ncache-control=%s\nx-test=%s\nbody=" % (
                self.command, self.headers.get("Cache-Control", ""), self.headers.get("X-Test", ""))
            self.reply(200, text.encode() + body)
        elif url.path.startswith("/status/"):
            code = int(url.path.split("/")[2])
            self.reply(code, ("status %d" % code).encode())
        elif url.path == "/redirect":
            self.reply(302, b"", [("Location", "/echo")])
        elif url.path == "/big":
            n = int(urllib.parse.parse_qs(url.query)["n"][0])
            self.reply(200, b"x" * n)
        else:
            self.reply(404, b"no such path")

    do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = handle_any


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print("PORT %d" % server.server_address[1], flush=True)
server.serve_forever()
