"""Self-test of the simulator: routes, sequences, authorisation, capture, multipart parts,
plug-in protocols (TCP and UDP) and the ready file. Run: python3 -m unittest test_devsim"""

import base64
import json
import os
import socket
import sys
import tempfile
import threading
import time
import types
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import devsim_core  # noqa: E402


def exchange(port, data, timeout=5):
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        s.sendall(data)
        out = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                return out
            out += chunk


def get(port, target, auth=None):
    head = "GET %s HTTP/1.1\r\nHost: x\r\n" % target
    if auth:
        head += "Authorization: Basic %s\r\n" % base64.b64encode(auth.encode()).decode()
    return exchange(port, (head + "\r\n").encode())


class SimCase(unittest.TestCase):
    def tmp_dir(self):
        """The scenario's folder (files beside it are made here before start())."""
        if not hasattr(self, "tmp"):
            self.tmp = tempfile.TemporaryDirectory()
            self.addCleanup(self.tmp.cleanup)
        return self.tmp.name

    def start(self, scenario):
        self.tmp_dir()
        self.capture = os.path.join(self.tmp.name, "capture")
        self.sim = devsim_core.Simulator(scenario, self.tmp.name, self.capture, log_file=open(os.devnull, "w"))
        self.sim.start()
        self.addCleanup(self.sim.stop)
        return self.sim.ports

    @staticmethod
    def status_and_body(reply):
        head, _, body = reply.partition(b"\r\n\r\n")
        return int(head.split(b" ")[1]), body


class HttpTest(SimCase):
    def test_routes_sequences_and_default(self):
        ports = self.start({"http": {"routes": [
            {"path": "/a", "action": "x", "body_lines": ["0", "OK", "k=v"]},
            {"path": "/seq", "responses": [{"status": 401}, {"status": 200, "body": "second"}]},
        ]}})
        port = ports["http"]
        self.assertTrue(get(port, "/a?action=x").endswith(b"\r\n\r\n0\nOK\nk=v\n"))
        self.assertIn(b" 404 ", get(port, "/a?action=y").split(b"\r\n")[0])
        self.assertIn(b" 401 ", get(port, "/seq").split(b"\r\n")[0])
        self.assertTrue(get(port, "/seq").endswith(b"second"))
        self.assertTrue(get(port, "/seq").endswith(b"second"), "the last response repeats")

    def test_authorisation(self):
        port = self.start({"http": {"auth": {"user": "u", "password": "p"},
                                    "routes": [{"path": "/x", "body": "ok"}]}})["http"]
        self.assertIn(b"401 Unauthorized", get(port, "/x"))
        self.assertIn(b"401 Unauthorized", get(port, "/x", "u:wrong"))
        self.assertTrue(get(port, "/x", "u:p").endswith(b"ok"))

    def test_capture_is_exact_and_written_before_the_answer(self):
        port = self.start({"http": {"routes": [{"path": "/x", "body": "ok"}]}})["http"]
        request = b"GET /x?q=1%202 HTTP/1.1\r\nHost: h\r\nX-Odd:  spaced \r\n\r\n"
        exchange(port, request)
        files = sorted(f for f in os.listdir(self.capture) if f.endswith(".req"))
        self.assertEqual(files, ["0001-http.req"])
        with open(os.path.join(self.capture, files[0]), "rb") as f:
            self.assertEqual(f.read(), request)

    def test_talk_sink_reads_slowly_records_arrivals_and_drops(self):
        port = self.start({"http": {"routes": [
            {"path": "/talk", "responses": [
                {"body": "0\nOK\n", "keep_open": True, "drop_after_bytes": 1000},
                {"body": "0\nOK\n", "keep_open": True, "keep_open_timeout": 2,
                 "read_chunk": 300, "read_delay_ms": 5}]}]}})["http"]
        payload = bytes(range(256)) * 8
        for expected in (payload[:1000], payload):
            with socket.create_connection(("127.0.0.1", port), timeout=5) as s:
                s.sendall(b"GET /talk HTTP/1.1\r\nHost: x\r\n\r\n")
                reply = b""
                while not reply.endswith(b"OK\n"):
                    reply += s.recv(4096)
                try:
                    s.sendall(payload)
                    s.shutdown(socket.SHUT_WR)
                    while s.recv(4096):
                        pass
                except OSError:
                    pass  # the dropped connection is reset
            deadline = time.time() + 5
            while time.time() < deadline and len([f for f in os.listdir(self.capture) if f.endswith(".arrivals")]) < (
                    1 if expected is not payload else 2):
                time.sleep(0.02)
        streams = sorted(f for f in os.listdir(self.capture) if f.endswith(".stream"))
        arrivals = sorted(f for f in os.listdir(self.capture) if f.endswith(".arrivals"))
        self.assertEqual(len(streams), 2)
        with open(os.path.join(self.capture, streams[0]), "rb") as f:
            self.assertEqual(f.read(), payload[:1000], "dropped after 1,000 bytes")
        with open(os.path.join(self.capture, streams[1]), "rb") as f:
            self.assertEqual(f.read(), payload, "a slow reader still gets every byte in order")
        with open(os.path.join(self.capture, arrivals[1])) as f:
            lines = [line.split() for line in f.read().splitlines()]
        self.assertEqual(sum(int(n) for _, n in lines), len(payload))
        self.assertTrue(all(int(n) <= 300 for _, n in lines))
        times = [float(t) for t, _ in lines]
        self.assertEqual(times, sorted(times))

    def test_multipart_parts_are_saved(self):
        port = self.start({"http": {"routes": [{"path": "/up", "body": "0\nOK\n"}]}})["http"]
        body = (b"--B\r\nContent-Disposition: form-data; name=\"f\"; filename=\"a\"\r\n\r\n\x00\x01DATA\r\n--B--\r\n")
        head = b"POST /up HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=B\r\nContent-Length: %d\r\n\r\n" % len(body)
        exchange(port, head + body)
        with open(os.path.join(self.capture, "0001-http.part1"), "rb") as f:
            self.assertEqual(f.read(), b"\x00\x01DATA")

    def test_reply_shapes(self):
        port = self.start({"http": {"routes": [
            {"path": "/jpeg", "jpeg": {"size": 300}},
            {"path": "/raw", "raw": "no line end"},
            {"path": "/cut", "body": "0123456789", "truncate_at": 20},
            {"path": "/lie", "body": "abc", "content_length": 99},
            {"path": "/big", "oversized": 100000},
            {"path": "/close", "close": "before_reply"},
            {"path": "/slow", "body": "slow", "chunk_size": 2, "chunk_delay_ms": 1},
        ]}})["http"]
        jpeg = get(port, "/jpeg")
        head, _, body = jpeg.partition(b"\r\n\r\n")
        self.assertIn(b"Content-Type: image/jpeg", head)
        self.assertEqual(len(body), 300)
        self.assertTrue(body.startswith(b"\xff\xd8") and body.endswith(b"\xff\xd9"))
        self.assertEqual(get(port, "/raw"), b"no line end")
        self.assertEqual(len(get(port, "/cut")), 20)
        self.assertIn(b"Content-Length: 99", get(port, "/lie"))
        self.assertEqual(len(get(port, "/big").partition(b"\r\n\r\n")[2]), 100000)
        self.assertEqual(get(port, "/close"), b"")
        self.assertTrue(get(port, "/slow").endswith(b"slow"))


class LiteCameraTest(SimCase):
    SCENARIO = {"listeners": [{"name": "cam", "protocol": "litecam"}],
                "cam": {"user": "admin", "password": "1234", "user_encrypt": "U1", "password_encrypt": "P1",
                        "rtsp_port": 8554, "fs_version": "X_V2", "uid": "77"}}

    @staticmethod
    def post(port, path, userid, passwd, param="", auth=None):
        body = ('<?xml version="1.0"?><soap:Envelope xmlns:soap="http://www.w3.org/2001/12/soap-envelope">'
                "<soap:Header><userid>%s</userid><passwd>%s</passwd></soap:Header><soap:Body>%s</soap:Body>"
                "</soap:Envelope>" % (userid, passwd, param)).encode()
        head = "POST %s HTTP/1.1\r\nHost: x\r\nContent-Length: %d\r\n" % (path, len(body))
        if auth:
            head += "Authorization: Basic %s\r\n" % base64.b64encode(auth.encode()).decode()
        return exchange(port, (head + "\r\n").encode() + body)

    def test_envelope_account_and_replies(self):
        port = self.start(self.SCENARIO)["cam"]
        self.assertIn(b'VideoPort="8554"', self.post(port, "/getMediaStreamConfig", "U1", "P1"))
        self.assertIn(b'fsVersion="X_V2"', self.post(port, "/getSystemVersionInfo", "U1", "P1"))
        self.assertIn(b" 401 ", self.post(port, "/getMediaStreamConfig", "U1", "wrong").split(b"\r\n")[0])
        self.assertIn(b" 401 ", self.post(port, "/ipcLogin", "U1", "P1").split(b"\r\n")[0], "login needs Basic too")
        self.assertIn(b"<SystemFunction>", self.post(port, "/ipcLogin", "U1", "P1", auth="admin:1234"))
        self.assertIn(b"<PTZResponse>", self.post(port, "/setPTZCmd?random=5", "U1", "P1", "<xml><cmd>zoomtele</cmd></xml>"))
        self.assertEqual(self.sim.state.get("litecam-zoom"), 1)
        bad = exchange(port, b"POST /ipcLogin HTTP/1.1\r\nContent-Length: 5\r\n\r\n<a><b")
        self.assertIn(b" 400 ", bad.split(b"\r\n")[0])
        self.assertIn(b"<UID>77</UID>", get(port, "/cgi-bin/getuid?username=admin&password=1234"))
        self.assertIn(b" 400 ", get(port, "/cgi-bin/getuid?username=admin&password=x").split(b"\r\n")[0])


    def test_ptz_verbs_and_presets(self):
        scenario = {"listeners": self.SCENARIO["listeners"], "cam": dict(self.SCENARIO["cam"], presets=[2])}
        port = self.start(scenario)["cam"]
        cases = [("a verb", "<xml><cmd>left</cmd><speed>3</speed></xml>", b" 200 "),
                 ("a set preset", "<xml><cmd>setpreset</cmd><preset>007</preset><flag>1</flag></xml>", b" 200 "),
                 ("the set preset called", "<xml><cmd>callpreset</cmd><preset>7</preset></xml>", b" 200 "),
                 ("a preset set at the start", "<xml><cmd>clearpreset</cmd><preset>2</preset></xml>", b" 200 "),
                 ("a cleared preset", "<xml><cmd>callpreset</cmd><preset>2</preset></xml>", b" 404 "),
                 ("a set without its flag", "<xml><cmd>setpreset</cmd><preset>9</preset></xml>", b" 400 "),
                 ("a preset out of range", "<xml><cmd>callpreset</cmd><preset>256</preset></xml>", b" 400 "),
                 ("letters", "<xml><cmd>callpreset</cmd><preset>a1</preset></xml>", b" 400 "),
                 ("an unknown command", "<xml><cmd>spin</cmd></xml>", b" 400 ")]
        for what, param, status in cases:
            with self.subTest(what):
                reply = self.post(port, "/setPTZCmd?random=1", "U1", "P1", param)
                self.assertIn(status, reply.split(b"\r\n")[0])
        self.assertEqual(self.sim.state.get("litecam-ptz"),
                         ["left", "setpreset 007", "callpreset 7", "clearpreset 2", "callpreset 2"])


class LiteCipherTest(SimCase):
    def test_envelope_account_under_the_placeholder_cipher(self):
        sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
        import proto_litecam
        cipher = proto_litecam.lite_cipher
        # A value the client's page computes for the same key, label and text.
        self.assertEqual(cipher("vistamoor-lite", "username", "admin"), "1fcc7148b3")
        self.assertEqual(cipher("k", "password", "a\\b"), cipher("k", "password", "a&b"))
        self.assertNotEqual(cipher("k", "username", "x"), cipher("k", "password", "x"))
        port = self.start({"listeners": [{"name": "cam", "protocol": "litecam"}],
                           "cam": {"user": "admin", "password": "p\\1", "lite_key": "k"}})["cam"]
        user, pwd = cipher("k", "username", "admin"), cipher("k", "password", "p&1")
        cases = [("right key", user, pwd, b" 200 "),
                 ("other key", cipher("j", "username", "admin"), cipher("j", "password", "p&1"), b" 401 "),
                 ("plain account", "admin", "p\\1", b" 401 ")]
        for what, userid, passwd, status in cases:
            with self.subTest(what):
                reply = LiteCameraTest.post(port, "/getMediaStreamConfig", userid, passwd)
                self.assertIn(status, reply.split(b"\r\n")[0])


class PluginTest(SimCase):
    def test_tcp_and_udp_plugins(self):
        echo = types.ModuleType("proto_echo_test")
        echo.TRANSPORT = "tcp"

        def handle_connection(conn, peer, ctx):
            data = conn.recv(100)
            ctx.capture.record(ctx.name, peer, data)
            conn.sendall(data.upper() + str(ctx.port_of("http")).encode())
        echo.handle_connection = handle_connection
        ping = types.ModuleType("proto_ping_test")
        ping.TRANSPORT = "udp"
        ping.handle_datagram = lambda data, peer, sock, ctx: sock.sendto(b"pong:" + data, peer)
        devsim_core.register_protocol("echo", echo)
        devsim_core.register_protocol("ping", ping)
        ports = self.start({"listeners": [{"name": "http"}, {"name": "echo"}, {"name": "disc", "protocol": "ping"}]})
        self.assertEqual(exchange(ports["echo"], b"abc"), b"ABC" + str(ports["http"]).encode())
        self.assertTrue(os.path.exists(os.path.join(self.capture, "0001-echo.req")))
        u = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        u.settimeout(5)
        u.sendto(b"hi", ("127.0.0.1", ports["disc"]))
        self.assertEqual(u.recvfrom(100)[0], b"pong:hi")
        u.close()

    def test_ready_file(self):
        self.start({})
        path = os.path.join(self.tmp.name, "ready")
        self.sim.write_ready(path)
        with open(path) as f:
            name, port = f.read().split()
        self.assertEqual(name, "http")
        self.assertEqual(int(port), self.sim.ports["http"])


class RecorderTest(SimCase):
    RECORDER = {"user": "admin", "password": "pw", "session_id": "9",
                "product": {"Product-Name": "DVR 4CH", "Product-ID": "DVR4"}, "video_sources": 4,
                "download": {"form": "size_session", "size": 10, "session_id": 3, "stream_b64": "AQID",
                             "hold_ms": 100}}

    def post(self, port, target, body=b"", auth="admin:pw"):
        head = "POST %s HTTP/1.1\r\nAuthorization: Basic %s\r\nContent-Length: %d\r\n\r\n" % (
            target, base64.b64encode(auth.encode()).decode(), len(body))
        return exchange(port, head.encode() + body)

    def test_on_the_device_port_beside_the_routes(self):
        ports = self.start({"listeners": [{"name": "http", "protocol": "device"}],
                            "http": {"routes": [{"path": "/cgi-bin/x.cgi", "body": "route"}]},
                            "recorder": self.RECORDER})
        port = ports["http"]
        login = self.post(port, "/Login.cgi?Username=admin&Password=pw")
        self.assertIn(b"\r\nNSERVER: KORVEL\r\n", login)
        self.assertTrue(login.endswith(b"0\nOK\nProduct-Name=DVR 4CH\nProduct-ID=DVR4\nSession-ID=9\n"
                                       b"Video-NbrOfSources=4\n"))
        self.assertIn(b" 401 ", self.post(port, "/Login2.cgi", auth="admin:no").split(b"\r\n")[0])
        self.assertTrue(get(port, "/cgi-bin/x.cgi").endswith(b"route"))
        download = self.post(port, "/cgi-bin/power/NetworkBk.cgi", b"action=download&ch=1,2")
        self.assertTrue(download.endswith(b"\r\n\r\n0\nOK\nDOWNLOAD_SIZE=10\nSESSION-ID:3\n\x01\x02\x03"))
        self.assertEqual(self.post(port, "/cgi-bin/power/DownloadCtrl.cgi", b"Session=3&Action=Play")
                         .split(b"\r\n\r\n")[1], b"0\nOK\n")
        self.assertEqual(self.sim.state["recorder-controls"], [{"Session": "3", "Action": "Play"}])

    def test_binary_replies_and_overrides(self):
        ports = self.start({"listeners": [{"name": "rec", "protocol": "recorder"}],
                            "rec": dict(self.RECORDER, binary=True)})
        reply = exchange(ports["rec"], b"/Login.cgi?Username=admin")
        self.assertEqual(reply[:4], b"ZKVf")
        length = reply[12] | reply[13] << 8
        self.assertEqual(len(reply), 14 + length)
        self.assertTrue(reply[14:].startswith(b"0\nOK\nProduct-Name=DVR 4CH\n"))
        ports = self.start({"listeners": [{"name": "rec", "protocol": "recorder"}],
                            "rec": dict(self.RECORDER, overrides={"/Login.cgi": [{"status": 203}, {"status": 200}]})})
        self.assertIn(b" 203 ", self.post(ports["rec"], "/Login.cgi").split(b"\r\n")[0])
        self.assertIn(b" 200 ", self.post(ports["rec"], "/Login.cgi").split(b"\r\n")[0])

    def test_record_searches_follow_the_channel_table(self):
        rec = dict(self.RECORDER, hdd={"active": 1, "hdd": 2},
                   channels={"1": {"ranges": [["2024/01/02 00:00:00", "2024/01/02 00:04:00"],
                                              ["2024/01/31 23:59:00", "2024/02/01 00:00:00"]],
                                   "events": [["2024/01/02 23:59:00", "2024/01/03 00:00:00"]]},
                             "2": {"ranges": [["2024/01/02 00:31:00", "2024/01/02 00:32:00"]]}},
                   unauthorized={"status": 401, "content_type": "text/html; charset=ISO-8859-1"})
        port = self.start({"listeners": [{"name": "rec", "protocol": "recorder"}], "rec": rec})["rec"]

        def body(target):
            return get(port, target, "admin:pw").split(b"\r\n\r\n", 1)[1]
        days = body("/cgi-bin/power/NetworkBk.cgi?action=query&type=record_day&hdd_num=255&channel=1%202%203"
                    "&start_time=2024%2001%2001%2000%2000%2000")
        self.assertEqual(days, b"0\nOK\nday=2;31&channel=1\nday=2&channel=2\n")
        mins = body("/cgi-bin/supervisor/NetworkBk.cgi?action=query&type=record_min&hdd_num=255&channel=1%202"
                    "&start_time=2024%2001%2002%2000%2000%2000")
        zero = "0" * 15
        self.assertEqual(mins, ("0\nOK\nmin=f" + "0" * 14 + (";" + zero) * 23 + "&channel=1\n"
                                "min=00000008" + "0" * 7 + (";" + zero) * 23 + "&channel=2\n").encode())
        self.assertEqual(body("/cgi-bin/power/NetworkBk.cgi?action=query&type=hdd"), b"0\nOK\nactive=1\nhdd=2\n")
        events = body("/cgi-bin/power/Event.cgi?type=MINUTE_OF_DAY&event=MOTION&ch=1,2&start_time=2024%2001%2002")
        self.assertEqual(events, b"0\nOK\nMOTION=d179=80\n")
        refused = get(port, "/cgi-bin/power/Event.cgi?type=MINUTE_OF_DAY", "admin:no")
        self.assertIn(b"charset=ISO-8859-1", refused)
        self.assertEqual(len(self.sim.state["recorder-searches"]), 3)

    def test_event_log_pages_by_cursor_kind_channel_and_start(self):
        rec = dict(self.RECORDER, list_types="all,pir,motion",
                   events=[["motion", 3, "2024/03/07 10:00:05"], ["alarm", 1, "2024/03/07 09:00:00"],
                           ["motion", 0, "2024/03/07 11:30:00"], ["manual_record", 2, "2024/03/06 08:01:02"],
                           ["motion", 2, "2024/03/05 23:59:59"]])
        port = self.start({"listeners": [{"name": "rec", "protocol": "recorder"}], "rec": rec})["rec"]

        def page(query):
            return get(port, "/cgi-bin/supervisor/NetworkBk.cgi?action=query&type=search_list&list_mode=calendar"
                       "&hdd_num=255&" + query, "admin:pw").split(b"\r\n\r\n", 1)[1]
        # Ids count from the oldest event: 5 is the newest, 1 the oldest.
        self.assertEqual(page("command=latest&list_num=2&list_type=All&channel=1%202%203%204"),
                         b"0\nOK\nmotion 0 2024/3/7 11:30:0\nmotion 3 2024/3/7 10:0:5\nevent_id=4\n")
        self.assertEqual(page("command=backward&list_num=2&list_type=All&channel=1%202%203%204&id=4"),
                         b"0\nOK\nalarm 1 2024/3/7 9:0:0\nmanual_record 2 2024/3/6 8:1:2\nevent_id=2\n")
        self.assertEqual(page("command=forward&list_num=1&list_type=All&channel=1%202%203%204&id=2"),
                         b"0\nOK\nalarm 1 2024/3/7 9:0:0\nevent_id=3\n")
        self.assertEqual(page("command=latest&list_num=8&list_type=PIR,MOTION&channel=2&start_time=2024%203%207%2010%200%200"),
                         b"0\nOK\nmotion 2 2024/3/5 23:59:59\nevent_id=1\n")
        self.assertEqual(page("command=backward&list_num=8&list_type=All&channel=1&id=1"), b"0\nOK\nevent_id=0\n")
        # Only the manual kind goes without a channel filter.
        self.assertEqual(page("command=latest&list_num=8&list_type=Manual"), b"0\nOK\nevent_id=0\n")
        self.assertEqual(page("command=latest&list_num=8&list_type=All"), b"-3\nERROR: Invalid parameter.\n")
        self.assertEqual(page("command=backward&list_num=8&list_type=All&channel=1&id=x"),
                         b"-3\nERROR: Invalid parameter.\n")
        self.assertEqual(len(self.sim.state["recorder-event-lists"]), 8)
        kinds = get(port, "/cgi-bin/power/NetworkBk.cgi?action=query&type=list_type_set", "admin:pw")
        self.assertTrue(kinds.endswith(b"\r\n\r\n0\nOK\nlist_type_set=all,pir,motion\n"))

    def test_download_size_estimate_counts_the_recorded_seconds(self):
        rec = dict(self.RECORDER, download_rate={"full": 1000, "low": 100},
                   channels={"1": {"ranges": [["2024/03/07 09:00:00", "2024/03/07 09:10:00"]]},
                             "2": {"ranges": [["2024/03/07 09:05:00", "2024/03/07 10:00:00"]]}})
        port = self.start({"listeners": [{"name": "rec", "protocol": "recorder"}], "rec": rec})["rec"]

        def size(query):
            return get(port, "/cgi-bin/power/NetworkBk.cgi?action=calculate_size&num=255&" + query,
                       "admin:pw").split(b"\r\n\r\n", 1)[1]
        span = "start_time=2024%203%207%209%200%200&end_time=2024%203%207%209%2030%200"
        # Channel 1 holds 600 s of the half hour, channel 2 1500 s, channel 3 nothing.
        self.assertEqual(size(span + "&ch=1,2,3&MaxResolution-X=2592&MaxResolution-Y=1944"),
                         b"0\nOK\ntotal_size=2100000\n")
        self.assertEqual(size(span + "&ch=2&MaxResolution-X=800&MaxResolution-Y=600"), b"0\nOK\ntotal_size=150000\n")
        self.assertEqual(size("start_time=2024%203%207%209%200%200&end_time=x&ch=1"), b"-3\nERROR: Invalid time.\n")
        self.assertEqual(self.sim.state["recorder-size-queries"][0]["ch"], "1,2,3")

    def test_slow_record_search_by_type(self):
        rec = dict(self.RECORDER, search_delay_ms={"record_min": 300},
                   channels={"1": {"ranges": [["2024/01/02 00:00:00", "2024/01/02 00:04:00"]]}})
        port = self.start({"listeners": [{"name": "rec", "protocol": "recorder"}], "rec": rec})["rec"]
        query = "/cgi-bin/power/NetworkBk.cgi?action=query&hdd_num=255&channel=1&start_time=2024%2001%2002"
        began = time.monotonic()
        days = get(port, query + "&type=record_day", "admin:pw")
        quick = time.monotonic() - began
        mins = get(port, query + "&type=record_min", "admin:pw")
        self.assertTrue(days.endswith(b"day=2&channel=1\n"))
        self.assertIn(b"min=f", mins)
        self.assertGreaterEqual(time.monotonic() - began - quick, 0.3)


    def test_a_recording_from_the_request_starts_at_the_asked_time(self):
        # Two pictures of H.264 (an IDR slice, then a P slice): only their stamps matter here.
        clips = tempfile.TemporaryDirectory()
        self.addCleanup(clips.cleanup)
        clip = os.path.join(clips.name, "two.h264")
        with open(clip, "wb") as f:
            f.write(b"\x00\x00\x00\x01\x65\x88\x84\x00" + b"\x00\x00\x00\x01\x41\x9a\x02\x00")
        asked = "2026 12 15 17 33 00"
        cases = [("the asked time", "request", asked, 1797355980),
                 ("no time asked: the default start", "request", "", 1704164645),
                 ("a fixed start keeps it", 1704000000, asked, 1704000000)]
        for name, start, start_time, stamp in cases:
            with self.subTest(name):
                rec = dict(self.RECORDER, download={"form": "ok", "recording": {
                    "framing": "rtp_ext", "codec": "h264", "video": clip, "fps": 25, "start": start}})
                port = self.start({"listeners": [{"name": "rec", "protocol": "recorder"}], "rec": rec})["rec"]
                reply = self.post(port, "/cgi-bin/power/NetworkBk.cgi",
                                  ("action=download&ch=1&start_time=%s" % start_time).encode())
                stream = reply.split(b"\r\n\r\n", 1)[1].split(b"0\nOK\n", 1)[1]
                # The first picture's time item: FF FE, length, tag 0F07, then five bytes and
                # the seconds big-endian.
                self.assertEqual(stream[:6], b"\xFF\xFE\x00\x11\x0F\x07")
                self.assertEqual(int.from_bytes(stream[11:15], "big"), stamp)


class HttpsTest(SimCase):
    def test_routes_behind_tls_and_untrusted_clients(self):
        import ssl
        import subprocess
        pki = tempfile.TemporaryDirectory()
        self.addCleanup(pki.cleanup)
        here = os.path.dirname(os.path.abspath(__file__))
        subprocess.run([os.path.join(here, "..", "natsim", "make_test_pki.sh"), pki.name], check=True)
        ports = self.start({"listeners": [{"name": "cloud", "protocol": "https",
                                           "cert": os.path.join(pki.name, "server.pem"),
                                           "key": os.path.join(pki.name, "server.key")}],
                            "cloud": {"routes": [{"path": "/status", "body": "0\nOK\n"}]}})
        trusted = ssl.create_default_context(cafile=os.path.join(pki.name, "ca.pem"))
        with socket.create_connection(("127.0.0.1", ports["cloud"]), timeout=5) as raw:
            with trusted.wrap_socket(raw, server_hostname="127.0.0.1") as s:
                s.sendall(b"GET /status HTTP/1.1\r\nHost: x\r\n\r\n")
                reply = b""
                while True:
                    chunk = s.recv(65536)
                    if not chunk:
                        break
                    reply += chunk
        self.assertTrue(reply.endswith(b"\r\n\r\n0\nOK\n"), reply)
        other = ssl.create_default_context(cafile=os.path.join(pki.name, "other-ca.pem"))
        with socket.create_connection(("127.0.0.1", ports["cloud"]), timeout=5) as raw:
            with self.assertRaises(ssl.SSLError):
                other.wrap_socket(raw, server_hostname="127.0.0.1")


class PushTest(SimCase):
    def test_device_serves_relayed_and_direct_push_requests(self):
        port = self.start({"http": {"auth": {"user": "u", "password": "p"}, "push": {}}})["http"]
        inner = "/cgi-bin/IphoneConnect.cgi?TokenID=0a,0b&Channel=1,3&Status=START"
        data = urllib.parse.quote(base64.b64encode(inner.encode()).decode(), safe="")
        cases = [
            # target, account, status, recorded inner text or None
            ("/cgi-bin/user/SMSServer.cgi?action=redirect&data=" + data, "u:p", 200, inner),
            ("/cgi-bin/power/Notify.cgi?action=OFF&TokenID=0a", "u:p", 200, "/cgi-bin/Notify.cgi?action=OFF&TokenID=0a"),
            ("/cgi-bin/user/SMSServer.cgi?action=redirect&data=" + data, "u:wrong", 401, None),
            ("/cgi-bin/user/SMSServer.cgi?action=redirect&data=%21%21", "u:p", 400, None),
            ("/cgi-bin/user/SMSServer.cgi?action=redirect&data=" + base64.b64encode(b"/cgi-bin/Other.cgi?x").decode(),
             "u:p", 400, None),
            ("/cgi-bin/guest/Notify.cgi?action=ON", "u:p", 404, None),
        ]
        expected = []
        for target, account, status, recorded in cases:
            code, body = self.status_and_body(get(port, target, account))
            self.assertEqual(code, status, target)
            if recorded:
                self.assertEqual(body, b"0\nOK\n")
                expected.append(recorded)
        rows = self.sim.state[("push-device", "http")]
        self.assertEqual([r["inner"] for r in rows], expected)
        self.assertEqual((rows[0]["folder"], rows[0]["via"]), ("user", "relay"))
        self.assertEqual(rows[0]["params"], [("TokenID", "0a,0b"), ("Channel", "1,3"), ("Status", "START")])
        self.assertEqual((rows[1]["folder"], rows[1]["via"]), ("power", "direct"))
        captured = sorted(f for f in os.listdir(self.capture) if f.endswith(".push-inner"))
        with open(os.path.join(self.capture, captured[0]), "rb") as f:
            self.assertEqual(f.read(), inner.encode())

    def test_server_checks_the_session_and_drops_the_device(self):
        import hashlib
        port = self.start({"listeners": [{"name": "push", "protocol": "push"}],
                           "push": {"key": "K3y", "table": {"00:11:22:33:44:55": "tok"}}})["push"]
        code, body = self.status_and_body(get(port, "/cgi-bin/GetKey.cgi?MAC=00:11:22:33:44:55"))
        self.assertEqual((code, body), (200, b"0\nOK\nkey=K3y\n"))
        good = hashlib.md5(b"00:11:22:33:44:55K3y").hexdigest()[:20].upper()
        for session, status in (("0" * 20, 403), (good, 200)):
            code, _ = self.status_and_body(get(port, "/cgi-bin/PushNotifyDBRemove.cgi?SessionID=%s"
                                                      "&MAC=00:11:22:33:44:55&TokenID=tok" % session))
            self.assertEqual(code, status)
        self.assertEqual(self.sim.state[("push-table", "push")], {})
        self.assertEqual(len(self.sim.state[("push-server", "push")]), 1)
        get(port, "/cgi-bin/GetKey.cgi?KEY=12345")
        tone = hashlib.md5(b"12345K3y").hexdigest()[:20].upper()
        code, _ = self.status_and_body(get(port, "/cgi-bin/PushSetSound.cgi?SessionID=%s&DeviceType=Iphone"
                                                  "&TokenID=tok&SoundName=a.caf" % tone))
        self.assertEqual(code, 200)
        self.assertEqual(self.status_and_body(get(port, "/cgi-bin/GetKey.cgi"))[0], 400)


class PushLogTest(SimCase):
    def lines(self, reply):
        head, _, body = reply.partition(b"\r\n\r\n")
        return int(head.split(b" ")[1]), body.decode().splitlines()

    def test_pages_follow_the_serial_and_need_the_session(self):
        import hashlib
        port = self.start({"listeners": [{"name": "pushlog", "protocol": "pushlog"}],
                           "pushlog": {"entries": [{"serid": 7, "mac": "AA", "badge": 2, "name": "G\u00e4te",
                                                    "message": "Motion", "time": 100, "method": "DownloadPlayBack",
                                                    "channel": 3}],
                                       "generate": {"count": 3, "serid": 50}, "expire": 1}})["pushlog"]
        code, reply = self.lines(get(port, "/cgi-bin/GetKey.cgi?KEY=123456789"))
        self.assertEqual((code, len(reply)), (200, 1))
        digest = hashlib.md5(("123456789_" + reply[0]).encode()).hexdigest()
        session = base64.b64encode(digest.encode()).decode()
        page = "/cgi-bin/smslog.cgi?action=get_log&page_size=2&token_id=t&serid=%s&SESSIONID=%s&app_id=a"
        self.assertEqual(self.lines(get(port, page % ("0", "wrong")))[1], ["-4", "session expire"])
        code, first = self.lines(get(port, page % ("0", session)))
        self.assertEqual(first[:3], ["0", "OK", "list.count=2"])
        fields = first[3].split("=", 1)[1].split("&")
        self.assertEqual(len(fields), 13)
        self.assertEqual((fields[0], fields[1], fields[2], fields[9], fields[11], fields[12]),
                         ("7", "AA", "2", "100", "DownloadPlayBack", "3"))
        self.assertEqual(base64.b64decode(fields[3].translate(str.maketrans("*-_", "+/="))).decode(), "G\u00e4te")
        self.assertTrue(first[4].startswith("list.2=50&"))
        self.assertEqual(self.lines(get(port, page % ("50", session)))[1], ["-4", "session expire"], "expires once")
        code, second = self.lines(get(port, page % ("50", session)))
        self.assertEqual(second[2], "list.count=2")
        self.assertTrue(second[3].startswith("list.1=49&") and second[4].startswith("list.2=48&"), second)
        clear = "/cgi-bin/smslog.cgi?action=clear_log&token_id=t&SESSIONID=%s&app_id=a" % session
        self.assertEqual(self.lines(get(port, clear))[1], ["0", "OK"])
        self.assertEqual(self.lines(get(port, page % ("0", session)))[1], ["0", "OK", "list.count=0"])
        actions = [r["action"] for r in self.sim.state[("pushlog", "pushlog")]]
        self.assertEqual(actions.count("clear_log"), 1)


class DeviceRtspTest(SimCase):
    def test_listeners_sharing_a_script_stream_files_of_their_own(self):
        slice_unit = b"\x00\x00\x00\x01\x65\x88\x84\x00"
        for name, pictures in (("cam1", 1), ("cam2", 3)):
            with open(os.path.join(self.tmp_dir(), name + ".h264"), "wb") as f:
                f.write(slice_unit * pictures)
        ports = self.start({
            "listeners": [{"name": "cam1", "protocol": "device", "rtsp": "shared"},
                          {"name": "cam2", "protocol": "device", "rtsp": "shared"}],
            "shared": {"steps": [{"expect": "PLAY", "reply": "RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\n\r\n",
                                  "stream": {"file": "{listener}.h264", "realtime": False}}]}})
        for name, pictures in (("cam1", 1), ("cam2", 3)):
            with socket.create_connection(("127.0.0.1", ports[name]), timeout=5) as s:
                s.sendall(b"PLAY rtsp://127.0.0.1/live RTSP/1.0\r\nCSeq: 1\r\n\r\n")
                deadline = time.monotonic() + 5
                streamed = []
                while not streamed and time.monotonic() < deadline:
                    streamed = [f for f in os.listdir(self.capture) if f.endswith("-%s.streamed" % name)]
                    time.sleep(0.02)
                self.assertTrue(streamed, name)
                with open(os.path.join(self.capture, streamed[0])) as f:
                    self.assertEqual(f.read(), str(pictures), name)


class SwitchesTest(SimCase):
    def test_arm_and_detection_keep_their_state(self):
        port = self.start({"listeners": [{"name": "http", "protocol": "http"}],
                           "http": {"auth": {"user": "u", "password": "p"}, "alarm": {"arm": "off"},
                                    "detection": {"channels": 4, "on": [2]}}})["http"]
        cases = [
            ("/cgi-bin/supervisor/AlarmSystem.cgi?action=get&operate=arm", 200, b"0\nOK\narm=off\n"),
            ("/cgi-bin/supervisor/AlarmSystem.cgi?action=set&operate=arm&value=on", 200, b"0\nOK\n"),
            ("/cgi-bin/supervisor/AlarmSystem.cgi?action=get&operate=arm", 200, b"0\nOK\narm=on\n"),
            ("/cgi-bin/supervisor/AlarmSystem.cgi?action=set&operate=arm&value=maybe", 400, None),
            ("/cgi-bin/user/Config.cgi?action=get&category=NVR.Detection.*", 200,
             b"0\nOK\nNVR.Detection.CH1.GuardEnable=OFF\nNVR.Detection.CH2.GuardEnable=ON\n"
             b"NVR.Detection.CH3.GuardEnable=OFF\nNVR.Detection.CH4.GuardEnable=OFF\n"),
            ("/cgi-bin/user/Config.cgi?action=set&NVR.Detection.CH1.GuardEnable=ON&NVR.Detection.CH2.GuardEnable=OFF",
             200, b"0\nOK\n"),
            ("/cgi-bin/user/Config.cgi?action=set&NVR.Detection.CH5.GuardEnable=ON", 400, None),
            ("/cgi-bin/user/Config.cgi?action=set&NVR.Detection.CH3.GuardEnable=yes", 400, None),
            ("/cgi-bin/user/Config.cgi?action=get&category=NVR.Detection.*", 200,
             b"0\nOK\nNVR.Detection.CH1.GuardEnable=ON\nNVR.Detection.CH2.GuardEnable=OFF\n"
             b"NVR.Detection.CH3.GuardEnable=OFF\nNVR.Detection.CH4.GuardEnable=OFF\n"),
        ]
        for target, status, body in cases:
            code, got = self.status_and_body(get(port, target, "u:p"))
            self.assertEqual(code, status, target)
            if body is not None:
                self.assertEqual(got, body, target)
        code, _ = self.status_and_body(get(port, "/cgi-bin/supervisor/AlarmSystem.cgi?action=get&operate=arm", "u:x"))
        self.assertEqual(code, 401)
        self.assertEqual(len(self.sim.state[("switch-sets", "http")]), 2)


class SnapshotTest(SimCase):
    VIDEO = "/cgi-bin/guest/Video.cgi?media=JPEG&"

    def test_pictures_by_channel_failures_and_log(self):
        here = os.path.dirname(os.path.abspath(__file__))
        with open(os.path.join(here, "scenarios", "preview-nvr.json")) as f:
            scenario = json.load(f)
        scenario["http"]["snapshot"]["fail"] = [7]
        port = self.start(scenario)["http"]
        sizes = {}
        for target in ("channel=1", "channel=3", "profile=3&resolution=CIF&operate=redirect&nvr_channel=5"):
            code, body = self.status_and_body(get(port, self.VIDEO + target, "admin:admin123"))
            self.assertEqual(code, 200, target)
            self.assertEqual(body[:2], b"\xff\xd8", target)
            sizes[target] = len(body)
        self.assertGreater(sizes["channel=1"], 102400)
        self.assertLess(sizes["channel=3"], 102400)
        self.assertEqual(self.status_and_body(get(port, self.VIDEO + "channel=7", "admin:admin123"))[0], 503)
        self.assertEqual(self.status_and_body(get(port, self.VIDEO + "channel=2", "admin:x"))[0], 401)
        self.assertEqual(self.sim.state[("snapshot-requests", "http")],
                         [[1, "channel"], [3, "channel"], [5, "nvr_channel"], [7, "channel"]])


class SyslogTest(SimCase):
    LOG = "/cgi-bin/supervisor/Log.cgi?action=query&type=event_log&command=%s&log_type=ALL&log_num=%d"

    def scenario(self, **extra):
        here = os.path.dirname(os.path.abspath(__file__))
        with open(os.path.join(here, "scenarios", "recorder-syslog.json")) as f:
            scenario = json.load(f)
        scenario["http"]["syslog"].update(extra)
        return scenario

    def lines(self, port, target, auth="admin:admin123"):
        code, body = self.status_and_body(get(port, target, auth))
        self.assertEqual(code, 200, target)
        lines = body.decode().splitlines()
        self.assertEqual(lines[:2], ["0", "OK"], target)
        return lines[2:]

    def test_pages_go_backwards_without_a_cursor(self):
        scenario = self.scenario()
        port = self.start(scenario)["http"]
        newest_first = list(reversed(scenario["http"]["syslog"]["entries"]))
        self.assertEqual(self.lines(port, self.LOG % ("latest", 12)), newest_first[:12])
        self.assertEqual(self.lines(port, self.LOG % ("backward", 12)), newest_first[12:24])
        self.assertEqual(self.lines(port, self.LOG % ("backward", 12)), newest_first[24:])
        self.assertEqual(self.lines(port, self.LOG % ("backward", 12)), [])
        # The latest page starts over.
        self.assertEqual(self.lines(port, self.LOG % ("latest", 3)), newest_first[:3])
        self.assertEqual(self.lines(port, self.LOG % ("backward", 2)), newest_first[3:5])
        for bad in ("/cgi-bin/supervisor/Log.cgi?action=query&type=event_log&command=forward&log_type=ALL&log_num=3",
                    "/cgi-bin/supervisor/Log.cgi?action=query&type=event_log&command=latest&log_type=ALL&log_num=0",
                    "/cgi-bin/supervisor/NVR.cgi?action=get&command=hdd_size"):
            self.assertEqual(self.status_and_body(get(port, bad, "admin:admin123"))[0], 400, bad)
        self.assertEqual(self.status_and_body(get(port, self.LOG % ("latest", 3), "admin:x"))[0], 401)
        self.assertEqual(self.sim.state[("syslog-queries", "http")],
                         [["latest", 12], ["backward", 12], ["backward", 12], ["backward", 12], ["latest", 3],
                          ["backward", 2]])

    def test_disk_names_and_disks(self):
        port = self.start(self.scenario())["http"]
        self.assertEqual(self.lines(port, "/cgi-bin/supervisor/NVR.cgi?action=get&command=hdd_extra_info"),
                         ["hdd_extra_info=Internal 1=WD-123-A", "hdd_extra_info=External 2=WD-123"])
        self.assertEqual(self.lines(port, "/cgi-bin/supervisor/NVR.cgi?action=get&command=hdd_physical_info"),
                         ["total_num=2&hdd0=WD-123-A&hdd0_index=5&hdd0_type=SATA&hdd0_status=OK&hdd0_size=1000"
                          "&hdd0_free=200&hdd1=ST-9&hdd1_index=6&hdd1_type=SATA&hdd1_status=OK&hdd1_size=2000"
                          "&hdd1_free=1500"])

    def test_a_refusing_recorder(self):
        port = self.start(self.scenario(log_status=503, disk_status=500))["http"]
        self.assertEqual(self.status_and_body(get(port, self.LOG % ("latest", 3), "admin:admin123"))[0], 503)
        self.assertEqual(self.status_and_body(get(port, "/cgi-bin/supervisor/NVR.cgi?action=get&command=hdd_extra_info",
                                                  "admin:admin123"))[0], 500)


class CountingTest(SimCase):
    BK = "/cgi-bin/supervisor/NetworkBk.cgi?action=query&type=%s&hdd_num=255&channel=%d&item=%s&start_time=%s"

    def setUp(self):
        super().setUp()
        here = os.path.dirname(os.path.abspath(__file__))
        with open(os.path.join(here, "scenarios", "counting.json")) as f:
            self.port = self.start(json.load(f))["http"]

    def reply(self, target):
        code, body = self.status_and_body(get(self.port, target, "admin:admin123"))
        return code, body.decode().splitlines()

    def test_counts_rows_refusals_and_the_type_list(self):
        year = "2024%2001%2001%2000%2000%2000"
        feb = "2024%2002%2001%2000%2000%2000"
        code, lines = self.reply(self.BK % ("count_month", 1, "INFLOW", year))
        self.assertEqual((code, lines), (200, ["0", "OK", "month=1200;1350;1500;1420;1610;1800;1750;1690;1580;1470;"
                                                          "1390;1300&channel=1"]))
        self.assertEqual(self.reply(self.BK % ("count_day", 2, "outflow", feb))[1], ["0", "OK", "day=5;6;7&channel=2"])
        self.assertEqual(self.reply(self.BK % ("count_day", 3, "OUTFLOW", feb))[0], 500)
        self.assertEqual(self.reply(self.BK % ("count_day", 4, "INFLOW", feb))[0], 500)
        # Made-up counts: one per day of a leap February, the same on every ask.
        made = self.reply(self.BK % ("count_day", 2, "INFLOW", feb))[1]
        self.assertEqual(len(made[2].split("&")[0].split(";")), 29)
        self.assertEqual(self.reply(self.BK % ("count_day", 2, "INFLOW", feb))[1], made)
        self.assertEqual(len(self.reply(self.BK % ("count_hour", 1, "INFLOW", feb))[1][2].split(";")), 24)
        self.assertEqual(self.reply("/cgi-bin/supervisor/NetworkBk.cgi?action=query&type=list_type_set"),
                         (200, ["0", "OK", "list_type_set=inflow,outflow"]))
        self.assertEqual(self.reply("/cgi-bin/supervisor/NetworkBk.cgi?action=query&type=count_day&item=INFLOW")[0],
                         400)
        self.assertEqual(self.status_and_body(get(self.port, self.BK % ("count_day", 1, "INFLOW", feb), "admin:x"))[0],
                         401)
        self.assertEqual(self.sim.state[("counting-queries", "http")][:2],
                         [["count_month", "1", "INFLOW", "2024 01 01 00 00 00"],
                          ["count_day", "2", "outflow", "2024 02 01 00 00 00"]])


class RulesTest(SimCase):
    RULE = "/cgi-bin/supervisor/Rule.cgi?"

    def scenario(self, **extra):
        here = os.path.dirname(os.path.abspath(__file__))
        with open(os.path.join(here, "scenarios", "scenario-rules.json")) as f:
            scenario = json.load(f)
        scenario["http"]["rules"].update(extra)
        return scenario

    def answer(self, port, query, path=None):
        code, body = self.status_and_body(get(port, (path or self.RULE) + query, "admin:admin123"))
        self.assertEqual(code, 200, query)
        return body.decode().splitlines()

    def lines(self, port, query, path=None):
        lines = self.answer(port, query, path)
        self.assertEqual(lines[:2], ["0", "OK"], query)
        return lines[2:]

    def test_reads_what_the_scenario_holds(self):
        port = self.start(self.scenario())["http"]
        rules = self.lines(port, "action=query&command=list_setting_item&type=template")
        self.assertEqual(rules[:6], ["Template.T1.R1.Name=MOTION RECORD;1", "Template.T1.R1.Enable=ON",
                                     "Template.T1.R1.Deletable=NO", "Template.T1.R1.A1=Record CH1",
                                     "Template.T1.R1.E1=Motion CH1;(Porch)", "Template.T1.R1.T1=Always"])
        self.assertIn("Template.T3.R1.E2=Alarm In 1;(Gate)", rules)
        self.assertIn("Template.T2.R1.A1=Push,Email", rules)
        timers = self.lines(port, "action=query&command=list_setting_item&type=timer")
        self.assertEqual(len([t for t in timers if t.split("=")[0][-2:-1] == "D"]), 1 + 7 + 1)
        self.assertIn("Timer.T3.D0=ff,ff,ff,ff,f,0,0,0,0,0,0,0,0,0,0,0,f0,ff", timers)
        self.assertEqual(self.lines(port, "action=query&command=list_define_item&type=template")[:2],
                         ["Template.T1.Name=Record (recording,#A1) when (event,#E1) occurs during (schedule,#T1)",
                          "Template.T1.MaxNum=4"])
        self.assertEqual(self.lines(port, "action=query&command=list_define_item&type=event"),
                         ["Event.Items=Motion,Alarm", "Event.Motion=Motion CH1,Video Loss", "Event.Alarm=Alarm In 1"])
        self.assertEqual(self.lines(port, "action=query&command=property&type=template&item=T2"),
                         ["T2.E1=All", "T2.A1=Push,Email,Buzzer", "T2.A1.Max=2", "T2.T1=Always,Office hours"])
        self.assertEqual(self.lines(port, "action=query&command=property&type=action&item=Email"),
                         ["Email.Items=Receivers,Subject", "Email.Receivers.Edit=EMAIL_ADDR_B64_STR(128)",
                          "Email.Subject.Edit=B64_STR(32)"])
        self.assertEqual(self.answer(port, "action=query&command=property&type=event&item=Video%20Loss")[0], "-93")
        values = self.lines(port, "action=query&command=item_value&type=template&template=2&rule=1")
        self.assertIn("T2.R1.E1.Items=Video Loss", values)
        self.assertIn("T2.R1.A1.I2.Email.Subject=" + base64.b64encode(b"Door").decode(), values)
        self.assertIn("T2.R1.A1.I1.Push.Message=Door opened", values)
        self.assertIn("T2.R1.T1=Office hours", values)
        self.assertEqual(self.lines(port, "action=get&category=Account.EmailAddr.*", "/cgi-bin/user/Config.cgi?"),
                         ["Account.EmailAddr.Addr1=guard@example.com", "Account.EmailAddr.Addr2=desk@example.com",
                          "Account.EmailAddr.Addr3=owner@example.com"])
        self.assertEqual(self.answer(port, "action=query&command=item_value&type=template&template=2&rule=9")[0], "-1")
        self.assertEqual(self.status_and_body(get(port, self.RULE + "action=query", "admin:x"))[0], 401)

    def test_applies_changes(self):
        port = self.start(self.scenario())["http"]
        set_ = "action=set&command="
        self.lines(port, set_ + "edit&type=template&template=T3&rule=1&Enable=OFF")
        self.lines(port, set_ + "add&type=timer&style=Daily&name=Late%20shift&enable=ON&D0=" + "0," * 17 + "fc")
        self.lines(port, set_ + "edit&type=timer&timer=2&style=Weekly&name=Work&enable=ON&D0=0&D1=ff")
        # A used or built-in schedule stays; an unused one goes.
        self.assertEqual(self.answer(port, set_ + "del&type=timer&timer=1")[0], "-1")
        self.lines(port, set_ + "del&type=timer&timer=3")
        secret = base64.b64encode("Hi & bye".encode()).decode()
        self.lines(port, set_ + "add&type=template&template=T2&Name=Gate%20watch&E1.Items=Alarm%20In%201"
                   "&E1.I1.Alarm%20In%201.Mode=1&A1.Items=Push,Email&A1.I1.Push.Message=Open%20gate"
                   "&A1.I2.Email.Subject=" + secret + "&T1=T4")
        rules = self.lines(port, "action=query&command=list_setting_item&type=template")
        self.assertIn("Template.T3.R1.Enable=OFF", rules)
        self.assertIn("Template.T2.R2.Name=Gate watch", rules)
        self.assertIn("Template.T2.R2.T1=Late shift", rules)
        self.assertIn("Template.T2.R1.T1=Work", rules, "a renamed schedule shows in the summaries")
        values = self.lines(port, "action=query&command=item_value&type=template&template=2&rule=2")
        self.assertIn("T2.R2.A1.I2.Email.Subject=" + secret, values)
        self.assertIn("T2.R2.A1.I1.Push.Message=Open gate", values)
        timers = self.lines(port, "action=query&command=list_setting_item&type=timer")
        self.assertEqual([t for t in timers if t.endswith(".Name=Late shift")], ["Timer.T4.Name=Late shift"])
        self.assertNotIn("Timer.T3.Name=Night", timers)
        # T3 holds its one rule: no more; an edit replaces the items.
        self.assertEqual(self.answer(port, set_ + "add&type=template&template=T3&Name=x&A1.Items=Push")[0], "-1")
        self.lines(port, set_ + "edit&type=template&template=T2&rule=2&Name=Gate&E1.Items=Motion%20CH1&T1=T1")
        rules = self.lines(port, "action=query&command=list_setting_item&type=template")
        self.assertIn("Template.T2.R2.E1=Motion CH1;(Porch)", rules)
        self.assertNotIn("Template.T2.R2.A1=Push,Email", rules)
        self.lines(port, set_ + "del&type=template&template=T2&rule=2")
        self.assertEqual(self.answer(port, set_ + "del&type=template&template=T1&rule=1")[0], "-1", "not deletable")
        self.assertNotIn("Template.T2.R2.Name=Gate", self.lines(port, "action=query&command=list_setting_item&type=template"))

    def test_faults_and_delays(self):
        port = self.start(self.scenario(faults=[{"query_contains": "Enable=", "times": 1}],
                                        delays=[{"query_contains": "type=event", "hold_file": "go"}]))["http"]
        query = "action=set&command=edit&type=template&template=T3&rule=1&Enable=OFF"
        self.assertEqual(self.answer(port, query)[0], "-1")
        self.assertIn("Template.T3.R1.Enable=ON", self.lines(port, "action=query&command=list_setting_item&type=template"))
        self.lines(port, query)
        held = []
        thread = threading.Thread(target=lambda: held.append(
            self.lines(port, "action=query&command=list_define_item&type=event")))
        thread.start()
        time.sleep(0.1)
        self.assertEqual(held, [])
        open(os.path.join(self.tmp_dir(), "go"), "w").close()
        thread.join(5)
        self.assertEqual(len(held), 1)


class DoorsTest(SimCase):
    def upload(self, port, file_name, data, auth="u:p"):
        body = (b"--B\r\nContent-Disposition: form-data; name=\"firmware\"; filename=\"" + file_name.encode() +
                b"\"\r\nContent-Type: application/octet-stream\r\n\r\n" + data + b"\r\n--B--\r\n")
        head = ("POST /cgi-bin/supervisor/Firmware.cgi?action=upgrade_title_font HTTP/1.1\r\n"
                "Authorization: Basic %s\r\nContent-Type: multipart/form-data; boundary=B\r\n"
                "Content-Length: %d\r\n\r\n" % (base64.b64encode(auth.encode()).decode(), len(body)))
        return self.status_and_body(exchange(port, head.encode() + body))[0]

    def test_moves_and_renames_after_the_names_font(self):
        port = self.start({"listeners": [{"name": "http", "protocol": "http"}],
                           "http": {"auth": {"user": "u", "password": "p"},
                                    "doors": {"items": [{"number": 1, "name": "Garage", "id": "G-1", "channel": 1},
                                                        {"number": 3, "name": "Gate", "id": "G-3", "channel": 2}]}}})["http"]
        door = "/cgi-bin/supervisor/OverheadDoor.cgi?"
        steps = [
            (lambda: get(port, door + "action=up&item=1", "u:p"), 200),
            (lambda: get(port, door + "action=open&item=3", "u:p"), 200),
            (lambda: get(port, door + "action=up&item=2", "u:p"), 400),          # no door 2
            (lambda: get(port, door + "action=edit&name=Shed&item=1", "u:p"), 400),  # no font yet
            (lambda: self.upload(port, "door1_L", b""), 400),                     # an empty bitmap
            (lambda: self.upload(port, "door9_L", b"\x01"), 400),                 # no door 9
            (lambda: self.upload(port, "door1_L", b"\x00\x41\xff"), 200),
            (lambda: get(port, door + "action=edit&name=Big%20Shed&item=1", "u:p"), 200),
            (lambda: get(port, door + "action=edit&name=Again&item=1", "u:p"), 400),  # the font is spent
            (lambda: get(port, door + "action=stop&item=1", "u:x"), 401),
        ]
        for i, (step, status) in enumerate(steps):
            reply = step()
            code = reply if isinstance(reply, int) else self.status_and_body(reply)[0]
            self.assertEqual(code, status, "step %d" % i)
        _, body = self.status_and_body(get(port, door + "action=list", "u:p"))
        self.assertEqual(body, b"0\nOK\nOverheadDoor.I1.Name=Big Shed\nOverheadDoor.I1.ID=G-1\n"
                               b"OverheadDoor.I1.VideoChannel=1\nOverheadDoor.I3.Name=Gate\n"
                               b"OverheadDoor.I3.ID=G-3\nOverheadDoor.I3.VideoChannel=2\n")
        self.assertEqual(self.sim.state[("door-requests", "http")],
                         [["up", 1, ""], ["open", 3, ""], ["font", 1, 3], ["edit", 1, "Big Shed"]])


class ChannelTitlesTest(SimCase):
    @staticmethod
    def font(text, height=2):
        """A placeholder font of `text`: glyphs `height` rows high, 8 pixels wide."""
        data = bytearray(b"VF\x01" + bytes([height, len(text)]))
        for ch in text:
            data += bytes([ord(ch) >> 8, ord(ch) & 255, 8]) + bytes(height)
        return bytes(data)

    def test_a_title_is_set_only_after_its_font(self):
        port = self.start({"listeners": [{"name": "http", "protocol": "http"}],
                           "http": {"auth": {"user": "u", "password": "p"},
                                    "titles": {"channels": {"1": "Gate"}, "count": 2}}})["http"]
        upload = DoorsTest.upload
        title = "/cgi-bin/user/Config.cgi?action=set&DVR.Camera.CH%d.Title="
        steps = [
            ("set before any font", lambda: get(port, title % 1 + "Yard", "u:p"), 400),
            ("a font", lambda: upload(self, port, "ch1_L", self.font("Yard")), 200),
            ("another title than the font's", lambda: get(port, title % 1 + "Yarn", "u:p"), 400),
            ("the font's title", lambda: get(port, title % 1 + "Yard", "u:p"), 200),
            ("the font is spent", lambda: get(port, title % 1 + "Yard", "u:p"), 400),
            ("no channel 3", lambda: upload(self, port, "ch3_L", self.font("A")), 400),
            ("one byte short", lambda: upload(self, port, "ch2_L", self.font("Hall")[:-1]), 400),
            ("a byte too many", lambda: upload(self, port, "ch2_L", self.font("Hall") + b"\0"), 400),
            ("not the format", lambda: upload(self, port, "ch2_L", b"\x00\x41\xff"), 400),
            ("percent-encoded", lambda: upload(self, port, "ch2_L", self.font("H\u00e4ll & 1")), 200),
            ("", lambda: get(port, title % 2 + "H%C3%A4ll%20%26%201", "u:p"), 200),
            ("no account", lambda: get(port, title % 2 + "X", "u:x"), 401),
        ]
        for what, step, status in steps:
            reply = step()
            code = reply if isinstance(reply, int) else self.status_and_body(reply)[0]
            self.assertEqual(code, status, what)
        _, body = self.status_and_body(get(port, "/cgi-bin/user/Config.cgi?action=get&category=DVR.Camera.*", "u:p"))
        self.assertEqual(body.decode(), "0\nOK\nDVR.Camera.CH1.Title=Yard\nDVR.Camera.CH2.Title=H\u00e4ll & 1\n")
        self.assertEqual([r[0] for r in self.sim.state[("title-requests", "http")]],
                         ["refused-title", "font", "refused-title", "title", "refused-title", "bad-font",
                          "bad-font", "bad-font", "bad-font", "font", "title"])


class FaceCameraTest(SimCase):
    """proto_face.py over the scenarios' face and plate cameras."""

    def scenario(self, name):
        here = os.path.dirname(os.path.abspath(__file__))
        with open(os.path.join(here, "scenarios", name)) as f:
            return json.load(f)

    def lines(self, port, target, auth="admin:admin123"):
        status, body = self.status_and_body(get(port, target, auth))
        return status, body.decode().splitlines()

    def test_configuration_and_lists(self):
        port = self.start(self.scenario("face-camera.json"))["http"]
        status, lines = self.lines(port, "/cgi-bin/user/Config.cgi?action=get&category=VideoAnalytics.FR.*,"
                                         "Media.Profiles.VideoResolution.*,Misc.LEDScroller.*")
        self.assertEqual(status, 200)
        self.assertEqual(lines[:2], ["0", "OK"])
        self.assertIn("VideoAnalytics.FR.Enable=ON", lines)
        self.assertIn("Media.Profiles.VideoResolution.Value=1920x1080,1280x720", lines)
        status, lines = self.lines(port, "/cgi-bin/supervisor/Face.cgi?action=list")
        self.assertEqual(lines[2], "UID=1&Username=Ann Lee&Card=1001&List=WHITE&Similarity=80&"
                                   "Remarks=RnJvbnQgZGVzaw==&Photo=1_0.jpg,1_1.jpg")
        self.assertEqual(len(lines), 6)
        self.assertEqual(self.lines(port, "/cgi-bin/supervisor/Face.cgi?action=list", "admin:bad")[0], 401)
        # The clock is the guest's.
        self.assertEqual(self.lines(port, "/cgi-bin/guest/Time.cgi?action=get", None),
                         (200, ["0", "OK", "2026/12/15 Tue 10:00:00"]))

    def test_log_pages_read_from_newest_to_oldest(self):
        port = self.start(self.scenario("face-camera.json"))["http"]
        base = "/cgi-bin/supervisor/Face.cgi?action=query&type=event_log&log_num=5&command="

        def ids(target):
            status, lines = self.lines(port, base + target)
            self.assertEqual(status, 200, target)
            return [int(l.split("&")[0].split("=")[1]) for l in lines[2:]]

        cases = [
            ("latest", [12, 11, 10, 9, 8]),
            ("forward&eventID=8", [7, 6, 5, 4, 3]),
            ("forward&eventID=3", [2, 1]),
            ("forward&eventID=1", []),
            ("backward&eventID=8", [9, 10, 11, 12]),
            # 10:40 and before: events 1 to 5 (ten minutes apart from 10:00).
            ("forward&start_time=2026%2012%2015%2010%2040%200", [5, 4, 3, 2, 1]),
            ("forward&start_time=2026%2012%2015%2011%200%200&username=ann", [6, 4, 1]),
            ("latest&username=Ben%20Ode", [12, 7, 2]),
        ]
        for target, want in cases:
            self.assertEqual(ids(target), want, target)
        self.assertEqual(self.lines(port, base + "forward")[0], 400)
        self.assertEqual(self.lines(port, base + "forward&start_time=2026%2012")[0], 400)
        queries = self.sim.state[("face-log-queries", "http")]
        self.assertEqual(queries[1], ["face", "forward", "8", "", 5])

    def test_plate_pages_filter_by_plate(self):
        port = self.start(self.scenario("plate-camera.json"))["http"]
        status, lines = self.lines(port, "/cgi-bin/supervisor/LPR.cgi?action=query&type=event_log&log_num=3"
                                         "&command=forward&eventID=9&plate=AB")
        self.assertEqual(status, 200)
        self.assertEqual([l.split("&")[0] for l in lines[2:]], ["EventID=8", "EventID=5", "EventID=4"])
        status, lines = self.lines(port, "/cgi-bin/user/Config.cgi?action=get&category=VideoAnalytics.LPR.*")
        self.assertIn("VideoAnalytics.LPR.Enable=ON", lines)
        self.assertNotIn("Misc.LEDScroller.Enable=OFF", lines)

    def test_plate_entries_keep_the_lists_key_names(self):
        port = self.start(self.scenario("plate-camera.json"))["http"]
        lpr = "/cgi-bin/supervisor/LPR.cgi?action="
        status, lines = self.lines(port, lpr + "new&username=Ann&plate=ZZ100&list=BLACK&daily=08:00:00-18:00:00"
                                         "&valid_time=2028-01-01%2000:00:00&wday=1,2&remarks=R2F0ZSDDvA__")
        self.assertEqual((status, lines[:3]), (200, ["0", "OK", "UID=5"]))
        self.lines(port, lpr + "update&userID=5&username=Ann&plate=ZZ101&remarks=")
        status, lines = self.lines(port, lpr + "list")
        self.assertEqual(lines[-1], "UID=5&Username=Ann&Plate=ZZ101&List=BLACK&Daily=08:00:00-18:00:00"
                                    "&ValidTime=2028-01-01 00:00:00&WDay=1,2&Remarks=")

    def test_photos_named_by_the_database_only(self):
        scenario = self.scenario("face-camera.json")
        scenario["http"]["face"]["face_log"][0]["PhotoPath"] = "/snap/a"
        port = self.start(scenario)["http"]
        cases = [
            ("/photo/1/1_1.jpg", 200),
            ("/photo/2/1_1.jpg", 404),        # another person's photo
            ("/photo/1/../../x.jpg", 404),
            ("/face_photo/1797328800/s1.jpg", 200),
            ("/face_photo/1797328800/b1.jpg", 200),
            ("/face_photo/1797328800/s2.jpg", 404),
            ("/snap/a/b1.jpg", 200),
            ("/lpr_photo/1797328800/p1.jpg", 404),
        ]
        for target, want in cases:
            status, body = self.status_and_body(get(port, target, "admin:admin123"))
            self.assertEqual(status, want, target)
            if want == 200:
                self.assertTrue(body.startswith(b"\xff\xd8"), target)


class ChannelStreamTest(unittest.TestCase):
    def test_channels_in_turn_on_one_sequence(self):
        import channel_stream
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        # Two tiny "streams": a key slice then a plain slice, each NAL unit marked by its channel.
        for ch in (1, 2, 3):
            with open(os.path.join(tmp.name, "ch%d.h264" % ch), "wb") as f:
                f.write(b"\0\0\0\1\x65" + bytes([ch]) * 8 + b"\0\0\0\1\x41" + bytes([ch]) * 8)

        def entry(ch, **more):
            items = [{"item": "stream_info", "width": 64, "height": 32, "sub": ch, "format": 1}]
            return dict({"file": "ch%d.h264" % ch, "extension": {"on": "all", "items": items}}, **more)

        config = {"fps": 25, "frames": 3, "realtime": False, "ssrc": 7,
                  "channels": [entry(1), entry(2, skip=True), entry(3)]}
        sent = []
        streamer = channel_stream.streamer_for(config, sent.append, threading.Event(), tmp.name)
        streamer.run()
        data = b"".join(sent)
        packets = []
        while data:
            self.assertEqual(data[0:1], b"$")
            length = int.from_bytes(data[2:4], "big")
            packets.append(data[4:4 + length])
            data = data[4 + length:]
        seqs = [int.from_bytes(p[2:4], "big") for p in packets]
        self.assertEqual(seqs, list(range(seqs[0], seqs[0] + len(packets))))
        self.assertEqual({int.from_bytes(p[8:12], "big") for p in packets}, {7})
        # The stream-info item (FF FE, length, 0F00) carries the channel in its "sub" byte.
        subs = [p[16 + 6 + 10] for p in packets]
        payload_marks = [p[-1] for p in packets]
        self.assertEqual(subs, [1, 3, 1, 3, 1, 3])
        self.assertEqual(payload_marks, subs)
        self.assertEqual(streamer.sent_frames, 6)
        plain = channel_stream.streamer_for({"file": "ch1.h264"}, sent.append, threading.Event(), tmp.name)
        self.assertIsInstance(plain, channel_stream.rtp_stream.Streamer)


class StreamStampTest(unittest.TestCase):
    def test_wall_clock_time_item_is_the_send_time(self):
        import struct
        import rtp_stream
        before = time.time()
        block = rtp_stream.extension_block([{"item": "time", "clock": "wall"}], 7)
        after = time.time()
        marker, length, kind = struct.unpack(">HHH", block[:6])
        seconds, micros = struct.unpack(">iI", block[6:14])
        self.assertEqual((marker, length, kind), (0xFFFE, 12, rtp_stream.DEVICE_TIME))
        self.assertLess(micros, 1000000)
        self.assertTrue(int(before) <= seconds <= int(after), (before, seconds, after))
        stamp = seconds + micros / 1e6
        self.assertTrue(before - 1e-6 <= stamp <= after + 1e-6, (before, stamp, after))
        self.assertEqual(len(block) % 4, 0)


class AccountTest(SimCase):
    ITEM = "c&Cam&admin&pw&10.0.0.9&80&00:AA&0&0&0&0&DVR&&0&0&0&0&USER&0&"

    def body(self, reply):
        return reply.partition(b"\r\n\r\n")[2].decode()

    def post(self, port, target, text):
        data = ("&data=" + base64.b64encode(text.encode()).decode()).encode()
        head = "POST %s HTTP/1.1\r\nHost: x\r\nContent-Length: %d\r\n\r\n" % (target, len(data))
        return self.body(exchange(port, head.encode() + data))

    def test_login_sync_update_check_and_device_account(self):
        port = self.start({"http": {"account": {"time": 1000, "accounts": [{
            "account": "ann", "password": "a&#+%", "nickname": "Ann", "items": {"U1": self.ITEM},
            "online": ["U1"], "device_accounts": {"U1": ["admin", "s3cret"], "U2": ["only"]}}]}}})["http"]
        cred = "account_id=ann&password=" + urllib.parse.quote("a&#+%", safe="")
        page = self.body(get(port, "/cgi-bin/captcha.php"))
        sid = page.split('value="')[1].split('"')[0]
        login = "/cgi-bin/pay.cgi?action=login_account&%s&sid=%s" % (cred, sid)
        self.assertEqual(self.body(get(port, login)), "0\nOK\nnickname=Ann\n")
        self.assertTrue(self.body(get(port, login)).startswith("-4\n"), "a sid serves once")
        self.assertTrue(self.body(get(port, "/cgi-bin/pay.cgi?action=unlink_phone&account_id=ann&password=x"))
                        .startswith("-3\n"))
        self.assertTrue(self.body(get(port, "/cgi-bin/pay.cgi?action=unlink_phone&account_id=bob&password=x"))
                        .startswith("-2\n"))
        digest = __import__("hashlib").md5(b"U1").hexdigest()
        sync = self.body(get(port, "/cgi-bin/addressbook.cgi?action=sync&%s&last_sync_time=-10" % cred))
        self.assertEqual(sync, "0\nOK\ninfo=1000&%s&&Ann\nitem.U1=%s\nstatus.on=U1\n" % (digest, self.ITEM))
        self.assertEqual(self.body(get(port, "/cgi-bin/addressbook.cgi?action=sync&%s&last_sync_time=1000" % cred)),
                         "0\nOK\ninfo=1000&%s&&Ann\nstatus.on=U1\n" % digest)
        update = self.post(port, "/cgi-bin/addressbook.cgi?action=update&" + cred,
                           "item.U2=" + self.ITEM.replace("Cam", "New") + "\nitem.U1=d\n")
        self.assertEqual(update, "0\nOK\ninfo=1001&%s&&Ann\n" % __import__("hashlib").md5(b"U2").hexdigest())
        check = self.post(port, "/cgi-bin/addressbook.cgi?action=check&version=1&" + cred, "item_list=U1&U3\n")
        self.assertIn("item.U2=c&New&", check)
        self.assertIn("item.U1=d\nitem.U3=d\n", check)
        self.assertEqual(self.body(get(port, "/cgi-bin/pay.cgi?action=get_device_account&%s&UUID=U1" % cred)),
                         "0\nOK\nuser_name=admin\nuser_password=s3cret\n")
        self.assertEqual(self.body(get(port, "/cgi-bin/pay.cgi?action=get_device_account&%s&UUID=U2" % cred)),
                         "0\nOK\nuser_name=only\n")
        requests = self.sim.state[("account-requests", "http")]
        self.assertEqual(requests[0]["path"], "/cgi-bin/captcha.php")
        self.assertEqual(requests[1]["params"]["password"], "a&#+%")

    def test_password_reset_codes(self):
        port = self.start({"http": {"password_reset": {"accounts": {"ann": "pw"}, "code": "4711AB",
                                                       "prefix": "VM"}}})["http"]
        key = "VM" + "x" * 60
        cases = [("ann", "pw", key, "4711AB"), ("ann", "no", key, "ERROR: account or password"),
                 ("ann", "pw", "VMshort", "000000"), ("ann", "pw", "XX" + "x" * 60, "000000")]
        for u, p, k, line in cases:
            reply = self.body(get(port, "/cgi-bin/get_verify.cgi?u=%s&p=%s&k=%s" % (u, p, k)))
            self.assertEqual(reply, line + "\n", (u, p, k))


if __name__ == "__main__":
    unittest.main()


class AudioStreamTest(unittest.TestCase):
    """The RTP streamer's audio track: mu-law in 20 ms packets, AMR one frame a packet."""

    def packets(self, data, codec, **extra):
        import rtp_stream
        with tempfile.NamedTemporaryFile(delete=False) as f:
            f.write(data)
        self.addCleanup(os.unlink, f.name)
        sent = []
        config = dict({"file": f.name, "codec": codec, "realtime": False, "channel": 2}, **extra)
        rtp_stream.Streamer(config, sent.append, threading.Event()).run()
        out = []
        for chunk in sent:
            self.assertEqual(chunk[:2], b"$\x02")
            self.assertEqual(int.from_bytes(chunk[2:4], "big"), len(chunk) - 4)
            out.append(chunk[4:])
        return out

    def test_mulaw_packets_on_an_8khz_clock(self):
        data = bytes(range(256)) * 2  # 512 bytes: three full packets and a short one
        packets = self.packets(data, "pcmu", payload_type=0)
        self.assertEqual([len(p) - 12 for p in packets], [160, 160, 160, 32])
        self.assertEqual(b"".join(p[12:] for p in packets), data)
        self.assertEqual([int.from_bytes(p[4:8], "big") for p in packets], [0, 160, 320, 480])
        self.assertEqual([p[1] for p in packets], [0x80, 0, 0, 0])  # marker on the first only

    def test_amr_frames_octet_aligned(self):
        frames = [bytes([0x3C]) + bytes(range(31)), bytes([0x44]) + b"\x01" * 5, bytes([0x7C])]  # 12.2k, SID, no data
        data = b"#!AMR\n" + b"".join(frames) + b"\x3C\x00"  # a truncated last frame is not sent
        packets = self.packets(data, "amr", payload_type=97)
        self.assertEqual([p[12:] for p in packets], [b"\xF0" + f for f in frames])
        self.assertEqual([p[1] & 0x7F for p in packets], [97] * 3)
        self.assertEqual(self.packets(b"not amr", "amr"), [])


class SerialKeyTest(SimCase):
    def test_recorder_keys_are_captured_in_order(self):
        port = self.start({"http": {"routes": [{"path": "/cgi-bin/user/Serial.cgi", "body_lines": ["0", "OK"]}]}})["http"]
        serial = "/cgi-bin/user/Serial.cgi?action=write&device="
        for target in [serial + "MASTER&data=02%201A%2000%2000%2023%20",   # split of 4
                       serial + "MASTER&data=02%2043%2000%2000%2023%20",   # channel 13
                       serial + "SLAVE&channel=3&data=02%201A%2000%2000%2023%20",  # a channel's PTZ head
                       serial + "MASTER&data=07%20D0%2001%2055%204B%200F%20FF%20DF%2001%2023%20",  # not a key
                       serial + "MASTER&data=02%2010%2000%2000%2023%20",   # split of 16
                       serial + "MASTER&data=02%2014%2000%2000%2023%20",   # another key
                       serial + "MASTER&data=zz"]:
            self.assertTrue(get(port, target).endswith(b"0\nOK\n"))
        keys = []
        for name in sorted(os.listdir(self.capture)):
            if name.endswith(".key"):
                with open(os.path.join(self.capture, name), "rb") as f:
                    keys.append(f.read().decode())
        self.assertEqual(keys, ["split4", "ch13", "split16", "key-14"])
        self.assertEqual(self.sim.state["recorder-keys"], keys)
        import serial_keys
        self.assertEqual([serial_keys.key_name(k) for k in (0x37, 0x46, 0x19)], ["ch1", "ch16", "split9"])


def old_unit(data, at):
    """(header length, fields, data) of an old-form unit, read from its flag word alone; the
    data is cut short when `data` does not hold the whole unit yet."""
    flags = int.from_bytes(data[at:at + 4], "little")
    pos, fields = at + 4, {"flags": flags}
    for bit, key, size in ((0, "length", 4), (1, "block", 16), (2, None, 2), (3, "e", 1), (4, "quality", 1),
                           (5, "time", 4), (6, "d", 1), (7, "a", 2), (8, "b", 2), (9, None, 2), (11, "f", 1),
                           (13, "date", 4)):
        if flags >> bit & 1:
            if key:
                fields[key] = int.from_bytes(data[pos:pos + size], "little")
            pos += size
    return pos - at, fields, data[pos:pos + fields["length"]]


def new_unit(data, at):
    version = int.from_bytes(data[at:at + 2], "little")
    if version == 1:
        length, pos = int.from_bytes(data[at + 2:at + 4], "little"), at + 4
    else:
        length, pos = int.from_bytes(data[at + 4:at + 8], "little"), at + 8
    fields = {"version": version, "d": data[pos] & 0x0F, "flags": int.from_bytes(data[pos + 2:pos + 4], "little")}
    pos += 4
    for bit, key, size in ((1, "b", 2), (2, "a", 2), (3, "c", 2), (4, "sequence", 2), (5, "time", 4),
                           (6, "date", 4), (7, "block", 16), (8, "quality", 1), (9, "g", 2), (10, "h", 2)):
        if fields["flags"] >> bit & 1:
            fields[key] = int.from_bytes(data[pos:pos + size], "little")
            pos += size
    fields["length"] = length
    return pos - at, fields, data[pos:pos + length]


def read_units(sock, count, new):
    """Up to `count` whole units from a stream socket, parsed, and the bytes read past them."""
    data, out, at = b"", [], 0
    while len(out) < count:
        if len(data) - at >= 50:
            head, fields, picture = (new_unit if new else old_unit)(data, at)
            if len(picture) == fields["length"]:
                out.append((fields, picture))
                at += head + fields["length"]
                continue
        chunk = sock.recv(65536)
        if not chunk:
            break
        data += chunk
    return out, data[at:]


def unpack_date(v):
    return (2000 + (v >> 26), v >> 22 & 0xF, v >> 17 & 0x1F, v >> 12 & 0x1F, v >> 6 & 0x3F, v & 0x3F)


def jpeg_size(picture):
    at = picture.find(b"\xff\xc0")
    return int.from_bytes(picture[at + 7:at + 9], "big"), int.from_bytes(picture[at + 5:at + 7], "big")


class LegacyTest(SimCase):
    COOKIE = "5A3C9D01"

    def legacy(self, **section):
        base = {"stream": {"pace": False, "clip_frames": 6}}
        base.update(section)
        return self.start({"listeners": [{"name": "legacy", "protocol": "legacy"}], "legacy": base})["legacy"]

    def video(self, port, units, new=False, cookie=COOKIE):
        """The first `units` units of the stream, parsed (fewer when the stream ends)."""
        with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
            s.sendall(("GET /Getvideo.cgi?Cookie=%s HTTP/1.1\r\nHost: x\r\n\r\n" % cookie).encode())
            return read_units(s, units, new)[0]

    def test_login_variants(self):
        port = self.legacy(login={"Life-Time": "10 MIN", "Capability": "PTZ", "Server-Language": None},
                           overrides={"/Login2.cgi": {}, "/Login.cgi": [
                               {}, {"status": 203}, {"status": 500}, {"content_length": "omit"},
                               {"content_length": 10}, {}]})
        reply = get(port, "/Login.cgi?Username=admin&Password=admin123", "admin:admin123")
        head, _, body = reply.partition(b"\r\n\r\n")
        self.assertIn(b"\r\nNSERVER: KORVEL\r\n", head)
        lines = body.decode().splitlines()
        self.assertEqual(lines[:3], ["0", "OK", "Session-ID=" + self.COOKIE])
        self.assertIn("Life-Time=10 MIN", lines)
        self.assertEqual(lines[-1], "Capability=PTZ")
        self.assertFalse(any(line.startswith("Server-Language=") for line in lines))
        self.assertEqual(len(lines), 2 + 14)
        for status in (b" 203 ", b" 500 "):
            self.assertIn(status, get(port, "/Login.cgi", "admin:admin123").split(b"\r\n")[0])
        self.assertNotIn(b"Content-Length", get(port, "/Login.cgi", "admin:admin123"))
        short = get(port, "/Login.cgi", "admin:admin123")
        self.assertIn(b"Content-Length: 10\r\n", short)
        self.assertGreater(len(short.partition(b"\r\n\r\n")[2]), 10, "the body runs past its announced length")
        for target, auth in (("/Login.cgi", None), ("/Login.cgi", "admin:wrong"), ("/Login.cgi", ":"),
                             ("/Login.cgi?Username=admin&Password=wrong", "admin:admin123")):
            self.assertIn(b" 401 ", get(port, target, auth).split(b"\r\n")[0])

    def test_plain_login_and_an_empty_password(self):
        port = self.legacy(password="", status_lines=False, server_header=False, separator=";")
        reply = get(port, "/Login.cgi?Username=admin", ":")
        head, _, body = reply.partition(b"\r\n\r\n")
        self.assertNotIn(b"KORVEL", head)
        self.assertTrue(body.startswith(b"Session-ID=%s;Product-Name=" % self.COOKIE.encode()))
        self.assertIn(b" 200 ", get(port, "/Getdeviceinfo.cgi?Cookie=" + self.COOKIE, ":").split(b"\r\n")[0])

    def test_device_information_and_its_query(self):
        port = self.legacy(slaves=[{"id": 5, "type": 1, "protocol": 1}], retr=True,
                           masters=[{"id": 1, "type": 1}, {"id": 2, "type": 4}])
        self.assertIn(b" 401 ", get(port, "/Getdeviceinfo.cgi?Cookie=bad", "admin:admin123").split(b"\r\n")[0])
        self.assertIn(b" 401 ", get(port, "/Getdeviceinfo.cgi?RES=1", "admin:admin123").split(b"\r\n")[0])
        target = "/Getdeviceinfo.cgi?Cookie=%s&RES=1&QUA=0&CH=2" % self.COOKIE
        body = get(port, target, "admin:admin123").partition(b"\r\n\r\n")[2].decode()
        self.assertEqual(body.splitlines(), [
            "0", "OK", "LIFETIME=0", "MASTERNUM=2", "MID=1", "MTYPE=1", "MID=2", "MTYPE=4", "RETR=1", "MULTICH=16",
            "VIDEOMODE=1", "USERLEVEL=0", "BOOT-VERSION=B1.02", "2041-VERSION=V2.41", "FPGA-VERSION=F1.07",
            "SLAVENUM=1", "SID=5", "STYPE=1", "SPROTOCOL=1"])
        with open(os.path.join(self.capture, sorted(f for f in os.listdir(self.capture)
                                                    if f.endswith("getdeviceinfo-query"))[-1])) as f:
            self.assertEqual(f.read(), target.split("?")[1])
        self.assertEqual(self.sim.state[("legacy-requests", "legacy")][-1]["params"],
                         [("Cookie", self.COOKIE), ("RES", "1"), ("QUA", "0"), ("CH", "2")])
        linked = self.legacy(link_device=7)
        self.assertIn(b"\nLINKDEVICE=7\nMULTICH",
                      get(linked, "/Getdeviceinfo.cgi?Cookie=" + self.COOKIE, "admin:admin123"))

    def test_old_units_carry_whole_jpeg_pictures_with_times_and_dates(self):
        port = self.legacy(stream={"pace": False, "clip_frames": 6, "fps": 25, "fields": {"quality": 1}})
        units = self.video(port, 8)
        self.assertEqual(len(units), 8)
        for k, (fields, picture) in enumerate(units):
            self.assertEqual(fields["flags"], 0x2031)
            self.assertEqual(fields["quality"], 1)
            self.assertEqual(fields["time"], k * 8, "40 ms a picture, counted in 5 ms")
            self.assertEqual(unpack_date(fields["date"]), (2024, 1, 2, 3, 4, 5))
            self.assertEqual(picture[:4], b"\xff\xd8\xff\xe0")
            self.assertEqual(picture[-2:], b"\xff\xd9")
            self.assertEqual(jpeg_size(picture), (640, 480))
        self.assertEqual(units[6][1], units[0][1], "the clip repeats")

    def test_new_units_after_a_device_information_asking_for_them(self):
        for version in (2, 1):
            port = self.legacy(stream={"pace": False, "clip_frames": 3, "size": "320x240", "new_version": version,
                                       "start": "2015-06-30 12:34:56", "fields": {"value_a": 7, "value_d": 3}})
            get(port, "/Getdeviceinfo.cgi?Cookie=%s&NEWHR=2&RES=1&QUA=0" % self.COOKIE, "admin:admin123")
            units = self.video(port, 30, new=True)
            self.assertEqual(len(units), 30)
            for k, (fields, picture) in enumerate(units):
                self.assertEqual((fields["version"], fields["d"], fields["a"]), (version, 3, 7))
                self.assertEqual(fields["sequence"], k + 1)
                self.assertEqual(fields["time"], k * 8)
                self.assertEqual(unpack_date(fields["date"]), (2015, 6, 30, 12, 34, 56 + k // 25))
                self.assertEqual(jpeg_size(picture), (320, 240))

    def test_mpeg4_and_h264_units_begin_with_a_frame_start(self):
        for codec, start in (("mpeg4", b"\x00\x00\x01"), ("h264", b"\x00\x00\x00\x01")):
            port = self.legacy(login={"Stream-Format": {"mpeg4": "MPEG4", "h264": "H264"}[codec]},
                               stream={"pace": False, "clip_frames": 4})
            units = self.video(port, 4)
            self.assertEqual(len(units), 4)
            for fields, picture in units:
                self.assertEqual(picture[:len(start)], start, codec)
            if codec == "mpeg4":
                self.assertTrue(all(b"\x00\x00\x01\xb6" in p for _, p in units))

    def test_drop_stall_garbled_units_and_a_refused_reconnection(self):
        port = self.legacy(stream={"pace": False, "clip_frames": 3, "drop_after": 4,
                                   "garbled": [{"before": 1, "kind": "no_start"}, {"before": 2, "kind": "oversized"}]},
                           refuse_reconnect={"after": 1, "how": "close"})
        self.assertIn(b" 200 ", get(port, "/Login.cgi", "admin:admin123").split(b"\r\n")[0])
        self.assertIn(b" 401 ", get(port, "/Getvideo.cgi?Cookie=wrong").split(b"\r\n")[0])
        units = self.video(port, 10)
        self.assertEqual(len(units), 6, "four pictures and the two garbled units, then the close")
        self.assertEqual(units[1][1][:1], b"Z")
        self.assertEqual((len(units[3][1]), units[3][1][:4]), (80000, b"\xff\xd8\xff\xe0"))
        self.assertEqual([p[:2] for _, p in units[:1] + units[2:3] + units[4:]], [b"\xff\xd8"] * 4)
        self.assertEqual(get(port, "/Login.cgi", "admin:admin123"), b"", "the reconnection is refused")

        port = self.legacy(stream={"pace": False, "clip_frames": 3, "header": "new", "stall_after": 2,
                                   "stall_seconds": 3, "garbled": [{"before": 1, "kind": "bad_version"}]},
                           refuse_reconnect={"after": 1, "how": "401", "times": 1})
        with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
            s.sendall(("GET /Getvideo.cgi?Cookie=%s HTTP/1.1\r\n\r\n" % self.COOKIE).encode())
            units, rest = read_units(s, 3, new=True)
            self.assertEqual([f["version"] for f, _ in units], [2, 3, 2])
            self.assertEqual(units[2][0]["sequence"], 2)
            s.settimeout(0.5)
            self.assertEqual(rest, b"")
            with self.assertRaises(socket.timeout, msg="the stream stalls after two pictures"):
                s.recv(65536)
            s.settimeout(10)
            self.assertTrue(s.recv(65536), "and goes on after the stall")
        self.assertIn(b" 401 ", get(port, "/Login.cgi", "admin:admin123").split(b"\r\n")[0])
        self.assertIn(b" 200 ", get(port, "/Login.cgi", "admin:admin123").split(b"\r\n")[0], "refused once")

    def test_configuration_blocks_are_kept(self):
        port = self.legacy(capability=1, title="GATEHOUSE", blocks={"IP": {"set": {"16": [0x90, 0x1F]}, "hex": "00aa"},
                                                          "DVROSD": {"hex": "00ff"}})
        auth = "admin:admin123"

        def block(option):
            reply = get(port, "/GetSysCfg.cgi?Option=%s&Size=25000&Cookie=%s" % (option, self.COOKIE), auth)
            return reply.partition(b"\r\n\r\n")[2]
        sizes = {"INF": 44, "IP": 24, "SECURE": 196, "DNS": 12, "SMTP": 440, "FTP": 104, "PPPOE": 68, "SYSTEM": 36,
                 "SNTP": 36, "RS485": 124, "ALARM": 24, "ONLINE": 120, "DVRLIVE": 772, "DVRREC": 132, "ALL": 2164,
                 "DVROSD": 2}
        self.assertEqual({k: len(block(k)) for k in sizes}, sizes)
        inf, system = block("INF"), block("SYSTEM")
        self.assertEqual(int.from_bytes(inf[20:24], "little"), 1)
        self.assertEqual(inf[36:42], bytes.fromhex("001122334455"))
        self.assertEqual(system[20:28], b"GATEHOUS")
        self.assertEqual(block("IP")[:6], bytes([0, 0xAA, 0, 0, 192, 168]))
        self.assertEqual(int.from_bytes(block("IP")[16:18], "little"), 8080)
        self.assertEqual(block("SECURE")[8:14], b"admin\0")

        title = bytearray(system)
        title[20:28] = b"YARD\0\0\0\0"
        head = "GET /SetSysCfg.cgi?Option=SYSTEM&Cookie=%s HTTP/1.1\r\nAuthorization: Basic %s\r\n" \
               "Content-Length: %d\r\n\r\n" % (self.COOKIE, base64.b64encode(auth.encode()).decode(), len(title))
        self.assertIn(b" 200 ", exchange(port, head.encode() + bytes(title)).split(b"\r\n")[0])
        self.assertEqual(block("SYSTEM"), bytes(title))
        self.assertEqual(block("ALL")[888:924], bytes(title))
        self.assertEqual(block("ALL")[44:68], block("IP"))
        self.assertIn(b" 404 ", get(port, "/GetSysCfg.cgi?Option=NOPE&Cookie=" + self.COOKIE, auth).split(b"\r\n")[0])

        self.assertEqual(get(port, "/GetColor.cgi?Cookie=" + self.COOKIE, auth).partition(b"\r\n\r\n")[2],
                         b"CON=128\nBRI=0\nHUE=0\n")
        get(port, "/SetColor.cgi?Cookie=%s&CON=100&BRI=-5&HUE=3" % self.COOKIE, auth)
        self.assertEqual(get(port, "/GetColor.cgi?Cookie=" + self.COOKIE, auth).partition(b"\r\n\r\n")[2],
                         b"CON=100\nBRI=-5\nHUE=3\n")
        self.assertEqual(len(get(port, "/GetDvrHDD.cgi?Cookie=" + self.COOKIE, auth).partition(b"\r\n\r\n")[2]), 33)

    def test_picture_settings_and_rs485_messages_are_captured(self):
        port = self.legacy()
        auth = base64.b64encode(b"admin:admin123").decode()
        message = bytes([1, 0x39, 1, 0x23])
        for target, body in (("/Setresolution.cgi?Cookie=%s&RES=0" % self.COOKIE, b""),
                             ("/Setquality.cgi?Cookie=%s&QUA=1" % self.COOKIE, b""),
                             ("/RS485Cmd.cgi?Control=DV16&MASTER=1&Cookie=" + self.COOKIE, message)):
            head = "GET %s HTTP/1.1\r\nAuthorization: Basic %s\r\n" % (target, auth)
            if body:
                head += "Content-Length: %d\r\nContent-Type: application/x-www-form-urlencoded\r\n" % len(body)
            reply = exchange(port, (head + "\r\n").encode() + body)
            self.assertTrue(reply.startswith(b"HTTP/1.1 200 OK\r\n"))
            self.assertIn(b"Content-Length: 0\r\n", reply)

        def items(kind):
            out = []
            for name in sorted(os.listdir(self.capture)):
                if name.endswith("-legacy." + kind):
                    with open(os.path.join(self.capture, name), "rb") as f:
                        out.append(f.read())
            return out
        self.assertEqual(items("setresolution-query"), [b"Cookie=%s&RES=0" % self.COOKIE.encode()])
        self.assertEqual(items("setquality-query"), [b"Cookie=%s&QUA=1" % self.COOKIE.encode()])
        self.assertEqual(items("rs485cmd-query"), [b"Control=DV16&MASTER=1&Cookie=" + self.COOKIE.encode()])
        self.assertEqual(items("rs485cmd-body"), [message])
        self.assertEqual(items("setresolution-body"), [])
