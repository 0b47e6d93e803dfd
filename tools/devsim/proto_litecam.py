"""A lightweight camera's own HTTP interface: a few fixed paths answering XML. Requests other
than the user-id probe are POSTed SOAP envelopes whose header carries the account in the
camera's enciphered form; the login also needs the plain account as Basic credentials.

Scenario section (the listener's name):
  {"user": "admin", "password": "1234",               plain account (Basic, user-id probe)
   "user_encrypt": "...", "password_encrypt": "...",  the enciphered account of the envelope
   "lite_key": "...",                                  or: the envelope's account is the plain one
                                                      under the placeholder cipher with this key
   "rtsp_port": 554, "fs_version": "...", "uid": "...", "functions": "...",
                                                      (rtsp_port may name another listener)
   "presets": [1, 2],                                  presets set before the first command
   "delays": {"/path": ms},                            wait before answering a path
   "overrides": {"/path": RESPONSE}}                   answer a path as an http RESPONSE instead
Envelopes that are not well-formed XML get 400; a wrong account gets 401. Each accepted zoom
command is counted in ctx.state["litecam-zoom"]; every accepted PTZ verb and preset command is
listed in ctx.state["litecam-ptz"] ("up", "setpreset 7", ...).

The placeholder cipher (the client's page "ZKVS/litedes/index.htm" computes the same):
  stream(label) = RC4 keyed with the UTF-8 bytes of key + "|" + label ("username" or
                  "password"), its first 256 bytes dropped;
  value         = lowercase hex of (UTF-8 bytes of the text, each backslash replaced by "&")
                  XOR stream(label).
A stand-in for the real cameras' cipher, which is not known; it protects nothing.
"""

import time
import urllib.parse
import xml.etree.ElementTree as ET

import proto_http

TRANSPORT = "tcp"
SOAP_NS = "http://www.w3.org/2001/12/soap-envelope"
XML_HEAD = '<?xml version="1.0" encoding="UTF-8"?>\n'


def _xml(status, text):
    return {"status": status, "content_type": "text/xml", "body": XML_HEAD + text + "\n"}


def _envelope_account(body):
    """(userid, passwd, body element) of a SOAP envelope, or None when it is not one."""
    try:
        root = ET.fromstring(body)
    except ET.ParseError:
        return None
    if root.tag != "{%s}Envelope" % SOAP_NS:
        return None
    header = root.find("{%s}Header" % SOAP_NS)
    soap_body = root.find("{%s}Body" % SOAP_NS)
    if header is None or soap_body is None:
        return None
    return (header.findtext("userid") or "", header.findtext("passwd") or "", soap_body)


def lite_cipher(key, label, text):
    """The placeholder cipher's value of `text` (see the module's text)."""
    k = (key + "|" + label).encode("utf-8")
    s = list(range(256))
    j = 0
    for i in range(256):
        j = (j + s[i] + k[i % len(k)]) & 255
        s[i], s[j] = s[j], s[i]
    data = text.replace("\\", "&").encode("utf-8")
    out = bytearray()
    i = j = 0
    for n in range(256 + len(data)):
        i = (i + 1) & 255
        j = (j + s[i]) & 255
        s[i], s[j] = s[j], s[i]
        if n >= 256:
            out.append(data[n - 256] ^ s[(s[i] + s[j]) & 255])
    return out.hex()


def _envelope_accepted(cfg, userid, passwd):
    """The fixed enciphered account when the scenario names one, or the cipher's of the plain."""
    if "user_encrypt" in cfg and (userid, passwd) == (cfg.get("user_encrypt"), cfg.get("password_encrypt")):
        return True
    key = cfg.get("lite_key")
    if key:
        return (userid, passwd) == (lite_cipher(key, "username", cfg.get("user", "")),
                                    lite_cipher(key, "password", cfg.get("password", "")))
    return False


def _basic_ok(cfg, req):
    given = proto_http.basic_credentials(req["headers"].get("authorization", ""))
    return given == "%s:%s" % (cfg.get("user"), cfg.get("password"))


def _answer(ctx, req):
    cfg = ctx.config
    path = req["path"]
    if path in cfg.get("overrides", {}):
        return cfg["overrides"][path]
    if path == "/cgi-bin/getuid" and req["method"] == "GET":
        query = urllib.parse.parse_qs(req["query"], keep_blank_values=True)
        if query.get("username", [""])[0] != cfg.get("user") or query.get("password", [""])[0] != cfg.get("password"):
            return _xml(400, "<Error>bad account</Error>")
        return _xml(200, "<Result>\n<UID>%s</UID>\n</Result>" % cfg.get("uid", "0"))
    posts = ("/ipcLogin", "/getMediaStreamConfig", "/getSystemVersionInfo", "/setPTZCmd")
    if path not in posts:
        return {"status": 404, "body": "not found\n"}
    if req["method"] != "POST":
        return {"status": 405, "reason": "Method Not Allowed", "body": ""}
    account = _envelope_account(req["body"])
    if account is None:
        return _xml(400, "<Error>not a SOAP envelope</Error>")
    userid, passwd, soap_body = account
    if not _envelope_accepted(cfg, userid, passwd):
        return _xml(401, "<Error>unauthorized</Error>")
    if path == "/ipcLogin":
        if not _basic_ok(cfg, req):
            return _xml(401, "<Error>unauthorized</Error>")
        return _xml(200, "<LoginResponse>\n<SystemFunction>%s</SystemFunction>\n</LoginResponse>"
                    % cfg.get("functions", "PTZ,Audio"))
    if path == "/getMediaStreamConfig":
        rtsp_port = cfg.get("rtsp_port", 554)
        if isinstance(rtsp_port, str):
            rtsp_port = ctx.port_of(rtsp_port) or 554
        return _xml(200, '<MediaStreamConfig>\n<Stream VideoPort="%d" Codec="H264"/>\n</MediaStreamConfig>'
                    % int(rtsp_port))
    if path == "/getSystemVersionInfo":
        return _xml(200, '<SystemVersionInfo>\n<Version fsVersion="%s" hwVersion="1"/>\n</SystemVersionInfo>'
                    % cfg.get("fs_version", "V1.0"))
    return _ptz_command(ctx, soap_body)


PTZ_VERBS = ("up", "down", "left", "right", "stop", "zoomtele", "zoomwide", "IrisOpenAutoOff",
             "IrisCloseAutoOff", "FocusNearAutoOff", "FocusFarAutoOff")
PRESET_COMMANDS = ("callpreset", "setpreset", "clearpreset")


def _ptz_command(ctx, soap_body):
    """A PTZ verb or a preset command of /setPTZCmd (see the README's "litecam presets")."""
    cmd = soap_body.findtext("xml/cmd")
    if cmd in PTZ_VERBS:
        with ctx.state_lock:
            if cmd == "zoomtele":
                ctx.state["litecam-zoom"] = ctx.state.get("litecam-zoom", 0) + 1
            ctx.state.setdefault("litecam-ptz", []).append(cmd)
        return _xml(200, "<PTZResponse>OK</PTZResponse>")
    if cmd not in PRESET_COMMANDS:
        return _xml(400, "<Error>unknown command</Error>")
    number = soap_body.findtext("xml/preset") or ""
    if not number.isdigit() or len(number) > 3 or not 1 <= int(number) <= 255:
        return _xml(400, "<Error>bad preset</Error>")
    if (soap_body.findtext("xml/flag") == "1") != (cmd == "setpreset"):
        return _xml(400, "<Error>bad preset flag</Error>")
    preset = int(number)
    with ctx.state_lock:
        presets = ctx.state.setdefault("litecam-presets", set(ctx.config.get("presets", [])))
        ctx.state.setdefault("litecam-ptz", []).append("%s %s" % (cmd, number))
        if cmd == "setpreset":
            presets.add(preset)
        elif preset not in presets:
            return _xml(404, "<Error>no such preset</Error>")
        elif cmd == "clearpreset":
            presets.discard(preset)
    return _xml(200, "<PTZResponse>OK</PTZResponse>")


def handle_connection(conn, peer, ctx):
    raw = proto_http._read_request(conn, ctx.config.get("read_timeout", 10))
    if raw is None:
        return
    ctx.capture.record(ctx.name, peer, raw)
    req = proto_http._parse(raw)
    resp = _answer(ctx, req)
    delay = ctx.config.get("delays", {}).get(req["path"], 0)
    if delay:
        time.sleep(delay / 1000.0)
    ctx.log("%s %s %s -> %s" % (peer, req["method"], req["target"][:120], resp.get("status", 200)))
    if resp.get("close") == "before_reply":
        return
    proto_http._send(conn, proto_http.compose(ctx, resp), resp)
