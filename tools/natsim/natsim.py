#!/usr/bin/env python3
"""Simulated far end of the NAT-traversal tunnel, for tests and demos.

One TLS listener serves, by request path, what the client reaches over HTTPS: the cloud CGIs
(keys, rendezvous and relay look-ups, hole-punch arrangement), the rendezvous control channel
(/cgi-bin/ZS.cgi) and the relay (/cgi-bin/RelayServer.cgi, after which a simulated device end
answers the peer check and serves tunnel records). A UDP socket takes the hole-punch datagrams;
the peer-to-peer device end is a separate UDT program (natsim_udt_device) that this process
drives. A small TCP service stands for the device's own service port.

Written from the wire formats alone; it shares no code with the client library.

Standard input takes commands, one per line:
  device <id> <json>          configure a device (keys below; merged into its current settings)
  reply <cgi> <json>|clear    override a CGI: {"raw": text} {"silence": true} {"delay_ms": n}
  release <device>            let a device with "udt_gate" start its UDT rendezvous connect
  inject <device> overlong    send a record whose first field is 4097 on the device's links
  inject <device> status <json>   relay status chunk: account, time, data, third, status,
                              count (data bytes that follow, default 0), length (body length)
  quit
Standard output carries "ready tls=P udp=U http=H fwd=F" once, then one line per event:
"ev=<name> key=value ...".

The control channel answers its verify request with "OK" (override ZS.cgi with {"raw": ...} for
anything else). Device settings (defaults in DEFAULT_DEVICE): uuid, lookup (ok|unknown|
registered|captcha|silence), registration (control records sent after the route request: "3", "16",
"6:<code>[:host]", "20:<verdict>[:url]", "99"), verdict, verdict_delay_ms, verdict_silence,
relay_url ("self" or a text), relay_answer (OK|AC|BZ|NQ|silence|other), relay_delay_ms,
status_first (a status json sent before the challenge answer), wrong_answer, chunk_split,
holepunch (ok|fail|silence), udt (the device takes part in UDT), udt_delay_ms, udt_gate (the
device connects only when released), ports (the device's service ports: {"554": 8080} sends the
tunnel's connections for port 554 to port 8080 of the service host, so a tunnel opened for a
device being set up, or for an address-book entry, reaches a simulated device's own service).
"""

import argparse
import base64
import hashlib
import json
import os
import random
import socket
import ssl
import struct
import subprocess
import sys
import threading
import time
import urllib.parse

OUT_LOCK = threading.Lock()
QUIET_DATA = False
RELAY_READ = 65536  # bytes taken from a service connection at a time


def emit(event, **fields):
    if QUIET_DATA and event == "data":
        return
    fields.setdefault("t", "%.3f" % time.monotonic())
    parts = ["ev=" + event] + ["%s=%s" % (k, v) for k, v in fields.items()]
    with OUT_LOCK:
        sys.stdout.write(" ".join(parts) + "\n")
        sys.stdout.flush()


def challenge_answer(challenge, peer_id):
    """The built-in peer-check rule the client uses unless another is plugged in: the first 32
    bits of MD5("<challenge as 8 hex digits>:<peer id>")."""
    text = "%08x:%s" % (challenge & 0xFFFFFFFF, peer_id[:100])
    return int(hashlib.md5(text.encode()).hexdigest()[:8], 16)


def session_id(name, key):
    digest = hashlib.md5(("%s_%s" % (name, key)).encode()).hexdigest()
    return base64.b64encode(digest.encode()).decode()


def uuid_for(device_id):
    h = hashlib.md5(("uuid:" + device_id).encode()).hexdigest()
    return "%s-%s-%s-%s-%s" % (h[0:8], h[8:12], h[12:16], h[16:20], h[20:32])


DEFAULT_DEVICE = {
    "lookup": "ok",
    "registration": ["3", "6:7"],
    "verdict": 4,
    "verdict_delay_ms": 0,
    "verdict_silence": False,
    "relay_url": "self",
    "relay_answer": "OK",
    "relay_delay_ms": 0,
    "status_first": None,
    "wrong_answer": False,
    "chunk_split": False,
    "holepunch": "ok",
    "udt": True,
    "udt_delay_ms": 0,
    "udt_gate": False,
}


def read_exact(sock, n):
    data = b""
    while len(data) < n:
        chunk = sock.recv(n - len(data))
        if not chunk:
            raise EOFError()
        data += chunk
    return data


def http_answer(body, status=200):
    if isinstance(body, str):
        body = body.encode()
    head = "HTTP/1.0 %d %s\r\nContent-Type: text/plain\r\nContent-Length: %d\r\n\r\n" % (
        status, "OK" if status == 200 else "Error", len(body))
    return head.encode() + body


class Chunk:
    """A data chunk of one sub-connection's records (at most 4088 bytes each) in a buffer made
    once: the record headers are written once and a read scatters the service's bytes straight
    into the records' payload places, so Python neither copies nor allocates per read."""

    COUNT = RELAY_READ // 4096  # records per chunk: a read of 65,408 bytes at most

    def __init__(self, cid):
        self.out = bytearray(8 + self.COUNT * 4096)
        self.out[:4] = b"KRV0"
        self.view = memoryview(self.out)
        self.places = []
        for i in range(self.COUNT):
            at = 8 + i * 4096
            struct.pack_into("<ii", self.out, at, 4096, cid)
            self.places.append(self.view[at + 8:at + 4096])
        self.end = 0
        self.short = 0  # where a short last record's header is, 0 for none

    def fill(self, n):
        """Sets the lengths for a read of n bytes."""
        full, rest = divmod(n, 4088)
        self.end = 8 + full * 4096
        if rest:  # the last record is short: its length for this chunk only
            self.short = self.end
            struct.pack_into("<i", self.out, self.end, 8 + rest)
            self.end += 8 + rest
        struct.pack_into("<i", self.out, 4, self.end - 8)

    def data(self):
        return self.view[:self.end]

    def reset(self):
        if self.short:
            struct.pack_into("<i", self.out, self.short, 4096)
            self.short = 0


class TunnelService:
    """The device end of a tunnel: takes the client's tunnel records, opens a connection to the
    device's service for each sub-connection and sends the service's bytes back as records."""

    def __init__(self, sim, device, path, send, send_chunk=None):
        self.sim = sim
        self.device = device
        self.path = path
        self.send = send  # thread-safe: bytes -> None (raises on a broken link)
        self.send_chunk = send_chunk  # a whole data chunk, header included; None: use send
        self.conns = {}
        self.lock = threading.Lock()

    def record(self, first, cid, rest=b""):
        self.send(struct.pack("<ii", first, cid) + rest)

    def pump(self, cid, conn):
        try:
            if self.send_chunk:
                self.pump_chunks(cid, conn)
            else:
                while True:
                    data = conn.recv(RELAY_READ)
                    if not data:
                        break
                    for i in range(0, len(data), 4088):
                        self.record(8 + min(len(data) - i, 4088), cid, data[i:i + 4088])
        except (OSError, EOFError):
            pass
        with self.lock:
            known = self.conns.pop(cid, None) is conn
        if known:
            try:
                self.record(-99999, cid, struct.pack("<i", cid))
            except (OSError, EOFError):
                pass
        conn.close()

    def pump_chunks(self, cid, conn):
        """What one read took goes out as one data chunk of records, in one TLS write."""
        chunk = Chunk(cid)
        while True:
            n = conn.recvmsg_into(chunk.places)[0]
            if not n:
                break
            chunk.fill(n)
            self.send_chunk(chunk.data())
            chunk.reset()

    def run(self, read):
        try:
            while True:
                first, cid = struct.unpack("<ii", read(8))
                with self.lock:
                    known = cid in self.conns
                # An open record and a data record of 20 bytes both start with 28: an open is
                # only for a connection id that is not open yet.
                if first == 28 and not known:
                    _, port, sock_no, _, _ = struct.unpack("<iiiii", read(20))
                    emit("open", path=self.path, dev=self.device, conn=cid, port=port, sock=sock_no)
                    port = self.sim.service_port(self.device, port)
                    try:
                        conn = socket.create_connection((self.sim.service_host, port), timeout=5)
                        conn.settimeout(None)
                        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                    except OSError:
                        self.record(-99999, cid, struct.pack("<i", cid))
                        continue
                    with self.lock:
                        self.conns[cid] = conn
                    self.record(-99998, cid, bytes(20))
                    threading.Thread(target=self.pump, args=(cid, conn), daemon=True).start()
                elif first == -99999:
                    read(4)
                    emit("close", path=self.path, dev=self.device, conn=cid)
                    with self.lock:
                        conn = self.conns.pop(cid, None)
                    if conn:
                        try:
                            conn.shutdown(socket.SHUT_RDWR)
                        except OSError:
                            pass
                elif first == -99997:
                    emit("keepalive", path=self.path, dev=self.device)
                elif 9 <= first <= 4096:
                    payload = read(first - 8)
                    emit("data", path=self.path, dev=self.device, conn=cid, len=len(payload))
                    with self.lock:
                        conn = self.conns.get(cid)
                    if conn:
                        try:
                            conn.sendall(payload)
                        except OSError:
                            pass
                else:
                    emit("protocol_error", path=self.path, dev=self.device, first=first)
                    break
        except (OSError, EOFError, struct.error, ssl.SSLError):
            pass
        with self.lock:
            conns = list(self.conns.values())
            self.conns.clear()
        for c in conns:
            try:
                c.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


class RelayLink:
    """The relay's side of one relay connection: chunks towards the client."""

    def __init__(self, tls, split):
        self.tls = tls
        self.split = split
        self.lock = threading.Lock()

    def send_raw(self, data):
        with self.lock:
            self.tls.sendall(data)

    def chunk_sender(self):
        """Sends a whole data chunk as it stands; None when chunks are to be split."""
        return None if self.split else self.send_raw

    def send(self, data):
        pieces = [data]
        if self.split and len(data) > 1:
            cut = random.randint(1, len(data) - 1)
            pieces = [data[:cut], data[cut:]]
        with self.lock:
            for p in pieces:
                if len(p) <= 3:  # a chunk of 3 bytes or less would end the tunnel: keep it whole
                    self.tls.sendall(b"KRV0" + struct.pack("<i", len(data)) + data)
                    return
            for p in pieces:
                self.tls.sendall(b"KRV0" + struct.pack("<i", len(p)) + p)

    def status(self, desc, trailer=b""):
        body = bytearray(int(desc.get("length", 61)))
        account = desc.get("account", "").encode()[:32]
        if len(body) >= 61:
            body[4:4 + len(account)] = account
            struct.pack_into("<QQQ", body, 36, int(desc.get("time", 0)), int(desc.get("data", 0)),
                             int(desc.get("third", 0)))
            body[60] = int(desc.get("status", 0)) & 0xFF
        count = int(desc.get("count", len(trailer)))
        with self.lock:
            self.tls.sendall(b"KRV1" + struct.pack("<ii", count, len(body)) + bytes(body) + trailer)


class CommandError(Exception):
    """A command with a value the simulator cannot send."""

    def __init__(self, key, text):
        super().__init__(text)
        self.key, self.text = key, text


# The numbers of "inject <device> status": what the relay's status chunk can carry.
STATUS_RANGES = {"time": (0, 2**64 - 1), "data": (0, 2**64 - 1), "third": (0, 2**64 - 1),
                 "status": (0, 255), "count": (0, 2**31 - 1), "length": (0, 1 << 20)}


class UdtDevice:
    """Drives the UDT device program over its standard input and output."""

    def __init__(self, path):
        self.proc = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
        self.lock = threading.Lock()
        self.waiting = {}
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        for line in self.proc.stdout:
            line = line.strip()
            if line.startswith("bound "):
                _, token, port = line.split()
                with self.lock:
                    slot = self.waiting.get(token)
                if slot:
                    slot[1] = int(port)
                    slot[0].set()
            elif line:
                with OUT_LOCK:
                    sys.stdout.write(line + "\n")
                    sys.stdout.flush()

    def command(self, text):
        with self.lock:
            self.proc.stdin.write(text + "\n")
            self.proc.stdin.flush()

    def punch(self, client_ip, client_port, uuid, label, delay_ms, wrong, service_host):
        token = "%08x" % random.getrandbits(32)
        slot = [threading.Event(), None]
        with self.lock:
            self.waiting[token] = slot
        self.command("punch %s %s %d %s %s %d %d %s" % (token, client_ip, client_port, uuid, label, delay_ms,
                                                        1 if wrong else 0, service_host))
        slot[0].wait(5)
        with self.lock:
            self.waiting.pop(token, None)
        return slot[1]


class ServerTLS:
    """The server end of a TLS connection over memory buffers, with the calls of a TLS socket
    that this simulator uses. A TLS socket sends each record (16 KiB at most) with a system
    call of its own; here what one write makes leaves in one send, as the forwarder sends its
    plain bytes. The TLS state is used under a lock and the socket waits happen outside it, so
    one thread can write while another waits to read."""

    def __init__(self, ctx, sock):
        self.sock = sock
        self.incoming, self.outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
        self.tls = ctx.wrap_bio(self.incoming, self.outgoing, server_side=True)
        self.lock = threading.Lock()  # the TLS state
        self.send_lock = threading.Lock()  # the bytes of writes leave in the order they were made
        while True:
            with self.lock:
                try:
                    self.tls.do_handshake()
                    break
                except ssl.SSLWantReadError:
                    pass
            self.flush()
            self.take()
        self.flush()  # the session tickets

    def take(self):
        """Waits for bytes from the peer and hands them to TLS (the peer's close as the end)."""
        data = self.sock.recv(65536)
        with self.lock:
            if data:
                self.incoming.write(data)
            else:
                self.incoming.write_eof()

    def flush(self):
        with self.send_lock:
            with self.lock:
                data = self.outgoing.read()
            if data:
                self.sock.sendall(data)

    def sendall(self, data):
        with self.send_lock:
            with self.lock:
                self.tls.write(data)
                out = self.outgoing.read()
            self.sock.sendall(out)

    def recv(self, n):
        """Up to n bytes; b"" at the end of the connection (a close without TLS's goodbye too)."""
        while True:
            with self.lock:
                try:
                    data = self.tls.read(n)
                except ssl.SSLWantReadError:
                    data = None
                except (ssl.SSLZeroReturnError, ssl.SSLEOFError):
                    data = b""
                answer = self.outgoing.pending
            if answer:
                self.flush()
            if data is not None:
                return data
            self.take()

    def recv_into(self, buffer):
        data = self.recv(len(buffer))
        buffer[:len(data)] = data
        return len(data)

    def settimeout(self, seconds):
        self.sock.settimeout(seconds)

    def shutdown(self, how):
        self.sock.shutdown(how)

    def getsockname(self):
        return self.sock.getsockname()

    def close(self):
        self.sock.close()


class Sim:
    def __init__(self, args):
        self.args = args
        self.service_host = args.service_host
        self.devices = {}
        self.replies = {}
        self.valid_sessions = set()
        self.holepunch = {}  # hole-punch session id -> [uuid, (ip, port) or None]
        self.links = {}  # uuid -> list of send-capable links (relay)
        self.lock = threading.Lock()
        self.cond = threading.Condition(self.lock)
        self.udt = UdtDevice(args.udt_device) if args.udt_device else None

        self.ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.ctx.load_cert_chain(args.cert, args.key)
        self.tls = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.tls.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.tls.bind((args.bind, args.port))
        self.tls.listen(256)
        self.udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.udp.bind((args.bind, args.udp_port))
        self.service = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.service.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.service.bind((self.service_host, 0))
        self.service.listen(256)
        # Plain TCP forwarded to the service by this process: the relay path's reference.
        self.forward = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.forward.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.forward.bind((args.bind, 0))
        self.forward.listen(256)
        # The same forwarding behind the relay end's TLS (same context, same writes): the
        # relay's reference with the cryptographic work on both sides.
        self.forward_tls = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.forward_tls.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.forward_tls.bind((args.bind, 0))
        self.forward_tls.listen(256)

    # ---- configuration -------------------------------------------------------------------

    def device(self, key):
        """Settings of a device named by id or UUID (made with defaults on first use)."""
        with self.lock:
            for dev_id, cfg in self.devices.items():
                if key in (dev_id, cfg["uuid"]):
                    return dev_id, cfg
            cfg = dict(DEFAULT_DEVICE)
            cfg["uuid"] = uuid_for(key)
            self.devices[key] = cfg
            return key, cfg

    def service_port(self, dev_id, port):
        """Where a tunnel connection for the device's `port` goes on the service host."""
        _, cfg = self.device(dev_id)
        try:
            return int((cfg.get("ports") or {}).get(str(port), port))
        except (TypeError, ValueError):
            return port

    def configure(self, dev_id, settings):
        _, cfg = self.device(dev_id)
        with self.lock:
            cfg.update(settings)

    # ---- TLS front --------------------------------------------------------------------------

    def serve_tls(self):
        while True:
            conn, addr = self.tls.accept()
            threading.Thread(target=self.handle, args=(conn, addr), daemon=True).start()

    def handle(self, conn, addr):
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)  # records go out as they are made
        conn.settimeout(30)
        try:
            tls = ServerTLS(self.ctx, conn)
        except (OSError, ssl.SSLError):
            conn.close()
            return
        try:
            head = b""
            while b"\r\n\r\n" not in head:
                chunk = tls.recv(1024)
                if not chunk or len(head) > 8192:
                    raise EOFError()
                head += chunk
            line = head.split(b"\r\n", 1)[0].decode("latin-1")
            target = line.split(" ")[1] if line.count(" ") >= 2 else "/"
            path, _, query = target.partition("?")
            cgi = path.rsplit("/", 1)[-1]
            params = {}
            for pair in query.split("&") if query else []:
                k, _, v = pair.partition("=")
                params[k] = urllib.parse.unquote(v)
            local = tls.getsockname()
            self_addr = "%s:%d" % (local[0], local[1])
            emit("request", cgi=cgi, query=query or "-")
            override = self.replies.get(cgi)
            if override:
                if override.get("silence"):
                    self.hold(tls)
                    return
                if "delay_ms" in override:
                    time.sleep(override["delay_ms"] / 1000.0)
                if "raw" in override:
                    tls.sendall(override["raw"].encode("latin-1"))
                    return
            handler = getattr(self, "cgi_" + cgi.replace(".", "_").replace("-", "_"), None)
            if handler is None:
                tls.sendall(http_answer("not found", 404))
                return
            handler(tls, params, self_addr, local[0])
        except (OSError, EOFError, ssl.SSLError, ValueError, struct.error, IndexError):
            pass
        finally:
            try:
                tls.close()
            except OSError:
                pass

    def hold(self, tls):
        """Answers nothing until the client gives up."""
        tls.settimeout(None)
        try:
            while tls.recv(1024):
                pass
        except (OSError, ssl.SSLError):
            pass

    def check_session(self, value):
        with self.lock:
            ok = value in self.valid_sessions
        if not ok:
            emit("bad_session", value=value)
        return ok

    # ---- cloud CGIs -----------------------------------------------------------------------

    def cgi_GetRelayKey_cgi(self, tls, p, self_addr, self_ip):
        name = p.get("KEY", "")
        key = "%016x" % random.getrandbits(64)
        with self.lock:
            self.valid_sessions.add(session_id(name, key))
        emit("key", name=name)
        tls.sendall(http_answer("KEY=" + key))

    def cgi_GetAvailableZServer_cgi(self, tls, p, self_addr, self_ip):
        if not self.check_session(p.get("SESSIONID", "")):
            tls.sendall(http_answer("session", 403))
            return
        _, cfg = self.device(p.get("HOSTNAME", ""))
        lookup = cfg["lookup"]
        if lookup == "silence":
            self.hold(tls)
            return
        body = {"unknown": "unknown", "registered": "registered", "captcha": "ERROR: Captcha error!!"}.get(lookup)
        if body is None:
            body = "ZServerURL=%s\nUUID=%s\nGlobalServerURLs:\nTotalNumber=1\nURL0=%s\n" % (self_addr, cfg["uuid"],
                                                                                          self_addr)
        tls.sendall(http_answer(body))

    def cgi_GetAvailableRelayServer_cgi(self, tls, p, self_addr, self_ip):
        tls.sendall(http_answer("URL=" + self_addr))

    def cgi_RequestHolePunchConnect_cgi(self, tls, p, self_addr, self_ip):
        if not self.check_session(p.get("SID", "")):
            tls.sendall(http_answer("result=session"))
            return
        _, cfg = self.device(p.get("UUID", ""))
        if cfg["holepunch"] == "silence":
            self.hold(tls)
            return
        if cfg["holepunch"] != "ok" or not cfg["udt"] or not self.udt:
            tls.sendall(http_answer("result=refused"))
            return
        hsid = "%016x" % random.getrandbits(64)
        with self.lock:
            self.holepunch[hsid] = [p.get("UUID", ""), None]
        tls.sendall(http_answer("SessionID=" + hsid))

    def cgi_GetPeerNetInfo_cgi(self, tls, p, self_addr, self_ip):
        hsid = p.get("HSID", "")
        deadline = time.monotonic() + 2.5
        with self.cond:
            while hsid in self.holepunch and self.holepunch[hsid][1] is None and time.monotonic() < deadline:
                self.cond.wait(0.05)
            entry = self.holepunch.get(hsid)
        if not entry or entry[1] is None:
            tls.sendall(http_answer("result=nodatagram"))
            return
        dev_id, cfg = self.device(entry[0])
        client_ip, client_port = entry[1]
        delay = -1 if cfg["udt_gate"] else cfg["udt_delay_ms"]
        port = self.udt.punch(client_ip, client_port, entry[0], dev_id, delay, cfg["wrong_answer"], self.service_host)
        emit("punch", dev=dev_id, client="%s:%d" % (client_ip, client_port), port=port or 0)
        if not port:
            tls.sendall(http_answer("result=device"))
            return
        tls.sendall(http_answer("URL=%s\nPort=%d\n" % (self_ip, port)))

    def serve_udp(self):
        while True:
            data, addr = self.udp.recvfrom(2048)
            text = data.decode("latin-1")
            _, sep, hsid = text.partition("-mobile_")
            emit("datagram", hsid=hsid or "-", source="%s:%d" % addr)
            if not sep:
                continue
            with self.cond:
                if hsid in self.holepunch and self.holepunch[hsid][1] is None:
                    self.holepunch[hsid][1] = addr
                    self.cond.notify_all()

    # ---- rendezvous control channel ---------------------------------------------------------

    def cgi_ZS_cgi(self, tls, p, self_addr, self_ip):
        tls.settimeout(None)
        sizes = {2: 196, 5: 268, 18: 452}

        def read_record():
            kind = struct.unpack("<i", read_exact(tls, 4))[0]
            if kind not in sizes:
                emit("control_unknown", type=kind)
                raise EOFError()
            return kind, read_exact(tls, sizes[kind] - 4)

        tls.sendall(b"OK")
        kind, body = read_record()
        if kind != 2:
            raise EOFError()
        uuid = body[0:64].split(b"\0")[0].decode("latin-1")
        sid = body[128:192].split(b"\0")[0].decode("latin-1")
        emit("control_record", type=2, uuid=uuid, sid_ok=int(self.check_session(sid)))
        dev_id, cfg = self.device(uuid)
        send_lock = threading.Lock()

        def send(data):
            with send_lock:
                tls.sendall(data)

        for item in cfg["registration"]:
            send(self.control_record(item, self_addr))
            if item == "3":
                kind, body = read_record()
                client_id = body[68:132].split(b"\0")[0].decode("latin-1")
                emit("control_record", type=kind, client_id=client_id,
                     version=struct.unpack("<i", body[260:264])[0] if kind == 5 else 0)
        while True:
            kind, body = read_record()
            emit("control_record", type=kind)
            if kind == 18:
                threading.Thread(target=self.verdict, args=(send, cfg, self_addr), daemon=True).start()

    def verdict(self, send, cfg, self_addr):
        if cfg["verdict_silence"]:
            return
        time.sleep(cfg["verdict_delay_ms"] / 1000.0)
        url = self_addr if cfg["relay_url"] == "self" else cfg["relay_url"]
        try:
            send(self.control_record("20:%d:%s" % (cfg["verdict"], url), self_addr))
        except OSError:
            pass

    @staticmethod
    def control_record(item, self_addr):
        parts = item.split(":", 2)
        kind = int(parts[0])
        if kind == 3:
            return struct.pack("<i", 3) + bytes(104)
        if kind == 16:
            return struct.pack("<i", 16) + bytes(16)
        if kind == 6:
            host = (parts[2] if len(parts) > 2 else "").encode()[:31]
            return struct.pack("<ii", 6, int(parts[1])) + host.ljust(32, b"\0")
        if kind == 20:
            url = (parts[2] if len(parts) > 2 else "").encode()[:63]
            return struct.pack("<ii", 20, int(parts[1])) + bytes(68) + url.ljust(64, b"\0")
        return struct.pack("<i", kind)

    # ---- relay ------------------------------------------------------------------------------

    def cgi_RelayServer_cgi(self, tls, p, self_addr, self_ip):
        if not self.check_session(p.get("SESSIONID", "")):
            tls.sendall(b"XX")
            return
        dev_id, cfg = self.device(p.get("UUID", ""))
        time.sleep(cfg["relay_delay_ms"] / 1000.0)
        answer = cfg["relay_answer"]
        if answer == "silence":
            self.hold(tls)
            return
        tls.sendall(answer.encode()[:2])
        if answer != "OK":
            return
        tls.settimeout(None)
        link = RelayLink(tls, cfg["chunk_split"])
        uuid = p.get("UUID", "")  # the name the client knows the device by
        challenge = struct.unpack("<I", read_exact(tls, 4))[0]
        answer_value = challenge_answer(challenge, uuid)
        if cfg["wrong_answer"]:
            answer_value ^= 0x5A5A5A5A
        answer_bytes = struct.pack("<I", answer_value)
        if cfg["status_first"]:
            link.status(dict(cfg["status_first"], count=4), answer_bytes)
        else:
            link.send(answer_bytes)
        verdict = struct.unpack("<i", read_exact(tls, 4))[0]
        if verdict == -99996:
            with self.lock:
                self.links.setdefault(dev_id, []).append(link)
        emit("challenge", path="relay", dev=dev_id, ok=int(verdict == -99996))
        if verdict != -99996:
            return
        service = TunnelService(self, dev_id, "relay", link.send, link.chunk_sender())
        service.run(lambda n: read_exact(tls, n))
        with self.lock:
            self.links[dev_id].remove(link)
        emit("link_closed", path="relay", dev=dev_id)

    # ---- device service ---------------------------------------------------------------------

    def serve_service(self):
        while True:
            conn, _ = self.service.accept()
            threading.Thread(target=self.service_conn, args=(conn,), daemon=True).start()

    @staticmethod
    def service_conn(conn):
        """GET /bytes/<n> answers n bytes; any other GET a short greeting; other bytes echo."""
        try:
            data = conn.recv(65536)
            if data.startswith(b"GET "):
                while b"\r\n\r\n" not in data:
                    more = conn.recv(65536)
                    if not more:
                        break
                    data += more
                path = data.split(b" ")[1].decode("latin-1")
                if path.startswith("/bytes/"):
                    n = int(path[7:])
                    conn.sendall(b"HTTP/1.0 200 OK\r\nContent-Length: %d\r\n\r\n" % n)
                    block = bytes(range(256)) * 256
                    while n > 0:
                        piece = block[:min(n, len(block))]
                        conn.sendall(piece)
                        n -= len(piece)
                else:
                    body = ("hello " + path).encode()
                    conn.sendall(b"HTTP/1.0 200 OK\r\nContent-Length: %d\r\n\r\n" % len(body) + body)
            else:
                while data:
                    conn.sendall(data)
                    data = conn.recv(65536)
        except OSError:
            pass
        finally:
            conn.close()

    # ---- plain forwarding -------------------------------------------------------------------

    def serve_forward(self, listener, tls):
        while True:
            conn, _ = listener.accept()
            threading.Thread(target=self.forward_conn, args=(conn, tls), daemon=True).start()

    def forward_conn(self, conn, tls):
        """Bytes both ways between `conn` and the service; with `tls`, the client's side is
        TLS served as the relay end serves it (socket options, time-outs, ServerTLS)."""
        try:
            if tls:
                conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                conn.settimeout(30)
                raw = conn
                conn = ServerTLS(self.ctx, raw)
                conn.settimeout(None)
            service = socket.create_connection((self.service_host, self.service.getsockname()[1]), timeout=5)
            service.settimeout(None)
        except (OSError, ssl.SSLError):
            conn.close()
            return

        def pump(src, dst):
            buffer = bytearray(RELAY_READ)  # made once, as the relay end's chunk
            view = memoryview(buffer)
            try:
                while True:
                    n = src.recv_into(buffer)
                    if not n:
                        break
                    dst.sendall(view[:n])
            except (OSError, ssl.SSLError):
                pass
            try:
                dst.shutdown(socket.SHUT_WR)
            except OSError:
                pass

        other = threading.Thread(target=pump, args=(service, conn), daemon=True)
        other.start()
        pump(conn, service)
        other.join()
        conn.close()
        service.close()

    # ---- commands ---------------------------------------------------------------------------

    def inject(self, dev, what, rest):
        dev_id, cfg = self.device(dev)
        with self.lock:
            links = list(self.links.get(dev_id, []))
        if what == "overlong":
            for link in links:
                link.send(struct.pack("<ii", 4097, 1) + bytes(8))
            if self.udt:
                self.udt.command("inject %s overlong" % dev_id)
        elif what == "status":
            desc = json.loads(rest) if rest else {}
            if not isinstance(desc, dict):
                raise CommandError("status", "status wants a JSON object")
            for key, (low, high) in STATUS_RANGES.items():
                value = desc.get(key, low)
                if not isinstance(value, int) or isinstance(value, bool) or not low <= value <= high:
                    raise CommandError(key, "%s must be a whole number from %d to %d" % (key, low, high))
            trailer = b""
            if int(desc.get("count", 0)) > 0:
                trailer = struct.pack("<ii", -99998, 0) + bytes(20)  # an open answer, ignored by the client
                desc["count"] = len(trailer)
            for link in links:
                link.status(desc, trailer)
        emit("injected", what=what, links=len(links))

    def commands(self):
        for line in sys.stdin:
            words = line.strip().split(" ", 2)
            if len(words) == 2 and words[0] == "release":
                words.append("")
            if not words or not words[0]:
                continue
            try:
                if words[0] == "quit":
                    break
                if words[0] == "device":
                    self.configure(words[1], json.loads(words[2]))
                elif words[0] == "reply":
                    if words[2] == "clear":
                        self.replies.pop(words[1], None)
                    else:
                        self.replies[words[1]] = json.loads(words[2])
                elif words[0] == "release":
                    dev_id, _ = self.device(words[1])
                    if self.udt:
                        self.udt.command("release %s" % dev_id)
                elif words[0] == "inject":
                    rest = words[2].split(" ", 1)
                    self.inject(words[1], rest[0], rest[1] if len(rest) > 1 else "")
                emit("done", command=words[0])
            except CommandError as e:
                sys.stderr.write("natsim: %s\n" % e.text)
                emit("command_error", error="OutOfRange", key=e.key)
            except (IndexError, ValueError, OSError) as e:
                emit("command_error", error=type(e).__name__)
        os._exit(0)


def main():
    global QUIET_DATA
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--bind", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--udp-port", type=int, default=0)
    parser.add_argument("--service-host", default="127.0.0.1")
    parser.add_argument("--udt-device", default="")
    parser.add_argument("--quiet", action="store_true", help="no event per data record")
    args = parser.parse_args()
    QUIET_DATA = args.quiet
    sim = Sim(args)
    for target in (sim.serve_tls, sim.serve_udp, sim.serve_service):
        threading.Thread(target=target, daemon=True).start()
    for listener, tls in ((sim.forward, False), (sim.forward_tls, True)):
        threading.Thread(target=sim.serve_forward, args=(listener, tls), daemon=True).start()
    emit_ready = "ready tls=%d udp=%d http=%d fwd=%d fwdtls=%d" % (
        sim.tls.getsockname()[1], sim.udp.getsockname()[1], sim.service.getsockname()[1],
        sim.forward.getsockname()[1], sim.forward_tls.getsockname()[1])
    with OUT_LOCK:
        sys.stdout.write(emit_ready + "\n")
        sys.stdout.flush()
    sim.commands()


if __name__ == "__main__":
    main()
