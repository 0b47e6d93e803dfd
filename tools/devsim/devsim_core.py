"""Core of the simulated device: scenario loading, listeners, protocol plug-ins, the request
capture and the ready file. Protocol modules (proto_*.py, or any module a listener names) do the
talking; see README.md for the plug-in interface.

Standard library only. Written from the devices' external interfaces; shares no code with the
client, so that a misreading is not repeated on both sides.
"""

import importlib
import json
import os
import socket
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
if HERE not in sys.path:
    sys.path.insert(0, HERE)

_REGISTRY = {}


def register_protocol(name, module):
    """Makes `module` serve listeners whose "protocol" is `name`."""
    _REGISTRY[name] = module


def find_protocol(name, module_name=None):
    """The module of a protocol: registered, named by the listener, or proto_<name>.py."""
    if module_name:
        return importlib.import_module(module_name)
    if name in _REGISTRY:
        return _REGISTRY[name]
    module = importlib.import_module("proto_" + name)
    _REGISTRY[name] = module
    return module


class Capture:
    """Every request's exact bytes, one file per item, numbered in arrival order across all
    listeners: <dir>/<NNNN>-<listener>.<kind>. An index line per item goes to <dir>/index.tsv.
    Files appear whole (written aside, then renamed), before the simulator answers."""

    def __init__(self, directory):
        self.directory = directory
        self.lock = threading.Lock()
        self.count = 0
        if directory:
            os.makedirs(directory, exist_ok=True)

    def record(self, listener, peer, data, kind="req", note=""):
        with self.lock:
            self.count += 1
            seq = self.count
            if not self.directory:
                return seq
            name = "%04d-%s.%s" % (seq, listener, kind)
            path = os.path.join(self.directory, name)
            with open(path + ".part", "wb") as f:
                f.write(data)
            os.replace(path + ".part", path)
            first = note or data.split(b"\r\n", 1)[0][:200].decode("latin-1")
            with open(os.path.join(self.directory, "index.tsv"), "a", encoding="utf-8") as f:
                f.write("%s\t%s\t%s\t%d\t%s\n" % (name, listener, peer, len(data), first))
            return seq


class Context:
    """What a protocol module is given for each connection or datagram."""

    def __init__(self, sim, listener):
        self.sim = sim
        self.listener = listener              # the listener's entry of the scenario
        self.name = listener["name"]
        section = listener.get("section", listener["name"])
        self.config = sim.scenario.get(section, {})
        self.scenario = sim.scenario
        self.base_dir = sim.base_dir          # relative files of the scenario are found here
        self.capture = sim.capture
        self.state = sim.state                # shared between listeners; take state_lock
        self.state_lock = sim.state_lock
        self.stopping = sim.stopping          # threading.Event set when the simulator stops

    def log(self, text):
        self.sim.log("%s: %s" % (self.name, text))

    def port_of(self, listener_name):
        """The bound port of another listener (for replies that name it)."""
        return self.sim.ports.get(listener_name)


class Simulator:
    def __init__(self, scenario, base_dir, capture_dir=None, host="127.0.0.1", log_file=None):
        self.scenario = scenario
        self.base_dir = base_dir
        self.capture = Capture(capture_dir)
        self.host = host
        self.state = {}
        self.state_lock = threading.Lock()
        self.stopping = threading.Event()
        self.ports = {}
        self._sockets = []
        self._threads = []
        self._log_lock = threading.Lock()
        self._log_file = log_file

    def log(self, text):
        line = "devsim %s %s\n" % (time.strftime("%H:%M:%S"), text)
        with self._log_lock:
            stream = self._log_file or sys.stderr
            stream.write(line)
            stream.flush()

    def listeners(self, default_port=0):
        entries = self.scenario.get("listeners")
        if not entries:
            entries = [{"name": "http", "protocol": "http", "port": default_port}]
        return entries

    def start(self, default_port=0):
        for entry in self.listeners(default_port):
            entry.setdefault("protocol", entry["name"])
            module = find_protocol(entry["protocol"], entry.get("module"))
            transport = getattr(module, "TRANSPORT", "tcp")
            kind = socket.SOCK_DGRAM if transport == "udp" else socket.SOCK_STREAM
            sock = socket.socket(socket.AF_INET, kind)
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            sock.bind((self.host, int(entry.get("port", 0))))
            if transport == "tcp":
                sock.listen(64)
            sock.settimeout(0.2)
            self.ports[entry["name"]] = sock.getsockname()[1]
            self._sockets.append(sock)
            ctx = Context(self, entry)
            target = self._accept_loop if transport == "tcp" else self._datagram_loop
            t = threading.Thread(target=target, args=(sock, module, ctx), daemon=True)
            self._threads.append(t)
        for t in self._threads:
            t.start()

    def _accept_loop(self, sock, module, ctx):
        while not self.stopping.is_set():
            try:
                conn, peer = sock.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            conn.settimeout(None)
            t = threading.Thread(target=self._serve, args=(conn, peer, module, ctx), daemon=True)
            t.start()

    def _serve(self, conn, peer, module, ctx):
        try:
            module.handle_connection(conn, "%s:%d" % peer, ctx)
        except Exception as e:  # a broken client must not stop the simulator
            ctx.log("connection %s:%d ended: %r" % (peer[0], peer[1], e))
        finally:
            try:
                conn.close()
            except OSError:
                pass

    def _datagram_loop(self, sock, module, ctx):
        while not self.stopping.is_set():
            try:
                data, peer = sock.recvfrom(65535)
            except socket.timeout:
                continue
            except OSError:
                return
            try:
                module.handle_datagram(data, peer, sock, ctx)
            except Exception as e:
                ctx.log("datagram from %s:%d: %r" % (peer[0], peer[1], e))

    def write_ready(self, path):
        """One "<listener> <port>" line per listener; the file appears whole."""
        text = "".join("%s %d\n" % (name, port) for name, port in self.ports.items())
        if path:
            with open(path + ".part", "w", encoding="utf-8") as f:
                f.write(text)
            os.replace(path + ".part", path)
        sys.stdout.write("DEVSIM READY " + " ".join("%s=%d" % kv for kv in self.ports.items()) + "\n")
        sys.stdout.flush()

    def stop(self):
        self.stopping.set()
        for s in self._sockets:
            try:
                s.close()
            except OSError:
                pass
        for t in self._threads:
            t.join(timeout=2)


def load_scenario(path):
    if not path:
        return {}, os.getcwd()
    with open(path, "r", encoding="utf-8") as f:
        return json.load(f), os.path.dirname(os.path.abspath(path))
