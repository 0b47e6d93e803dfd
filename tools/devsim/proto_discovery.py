"""LAN discovery: answers as many simulated devices, in the legacy 204-byte form, the framed
form ("KORVEL-v1000" header and key=value body) and the other vendor's XML form.

Listen on UDP 7777 (the family's requests; replies go to the sender's address, port 3332) and
on UDP 3001 (the XML search; replies go back to the sender's port), bound to 0.0.0.0 inside a
network namespace so that broadcasts reach it:

    {"listeners": [{"name": "discovery", "protocol": "discovery", "port": 7777},
                   {"name": "cameras", "protocol": "discovery", "port": 3001}],
     "discovery": {"devices": [DEVICE, ...]}}

DEVICE keys (all optional but "mac"):
  form            "legacy" | "framed" | "both" (one reply of each form) | "xml"
  mac, ip, netmask, gateway, dns, port, type_id, network_type, ddns, device_type, title,
  extra_pairs     text appended to the framed body (e.g. "CloudLoginName=a&Cloud=InActive")
  repeat          times each search reply is sent (2: "answers twice")
  silent          never answers
  search_result   result byte of a framed search/query reply (default 1)
  bad_checksum    framed replies carry a wrong checksum
  legacy_length   length of a legacy search reply (default 204)
  legacy          {"<code>": [REPLY, ...]}: replies to a legacy command, all sent in order, each
                  {"result": n, "port": n, "text": "...", "code": n, "ip": "..."}
                  (default: one reply with result 1)
  framed          {"<command>": [REPLY, ...]}: replies to a framed command, all sent in order, each
                  {"result": n, "body": "...", "bad_checksum": bool, "mac": "..."} (default:
                  result 1, body "ResultCode=0&Reason=Operation Success")
  port_mapping    the port-mapping status (code 27) over repeated requests: proto_portmapping.py
  framed29        answer a legacy code-29 request in the framed form: {"result": n, "body": "..."}
  answer_any      answer framed commands whatever MAC they name
  xml_code        "Msg_code" of the camera's search reply (default 3); xml_set_code likewise (4)
Every datagram received is captured (kind "req")."""

import struct

import proto_portmapping

TRANSPORT = "udp"

MAGIC = b"KORVEL-v1000"
REPLY_PORT = 3332
LEGACY = struct.Struct("<16sBB6s16s16s4s4s4s4sHH128s")  # 204 bytes
FRAME = struct.Struct("<12sIH6sBBHII")                  # header and reserved word, 36 bytes


def _mac_bytes(text):
    return bytes(int(x, 16) for x in text.split(":"))


def _ip_bytes(text):
    return bytes(int(x) for x in (text or "0.0.0.0").split("."))


def _legacy(dev, code, result, port=None, text=None, ip=None):
    data = LEGACY.pack(dev.get("network_type", "").encode()[:16], code & 0xFF, result & 0xFF,
                       _mac_bytes(dev["mac"]), b"", b"", _ip_bytes(ip or dev.get("ip")),
                       _ip_bytes(dev.get("netmask")), _ip_bytes(dev.get("gateway")), _ip_bytes(dev.get("dns")),
                       dev.get("port", 80) if port is None else port, dev.get("option", 0),
                       (dev.get("ddns", "") if text is None else text).encode()[:128])
    return data


def _frame(mac, command, result, body, bad_checksum=False, kind=0):
    body = body.encode()
    checksum = sum(body) & 0xFFFF
    if bad_checksum:
        checksum = (checksum + 1) & 0xFFFF
    return FRAME.pack(MAGIC, 0, kind, _mac_bytes(mac), command, result, checksum, len(body), 0) + body


def _settings_body(dev):
    pairs = ["MAC=" + dev["mac"], "IPAddress=" + dev.get("ip", ""), "Mask=" + dev.get("netmask", "255.255.255.0"),
             "Gateway=" + dev.get("gateway", "10.215.0.254"), "Port=%d" % dev.get("port", 80),
             "NetworkType=" + dev.get("network_type", "DHCP"), "DEVICE_TYPE=" + dev.get("device_type", "NVR")]
    for key, field in (("DNS", "dns"), ("DDNS", "ddns"), ("Title", "title")):
        if dev.get(field):
            pairs.append("%s=%s" % (key, dev[field]))
    if dev.get("extra_pairs"):
        pairs.append(dev["extra_pairs"])
    return "&".join(pairs)


def _xml_reply(dev, code):
    return ('<?xml version="1.0" encoding="GB2312" ?>\n<XML_TOPSEE>\n'
            '<MESSAGE_HEADER Msg_type="SYSTEM_SEARCHIPC_MESSAGE" Msg_code="%s" Msg_flag="0"/>\n<MESSAGE_BODY>\n'
            '<IPC_SERIALNUMBER SerialNumber="%s"/>\n'
            '<LANConfig MacAddress="%s" DHCP="%s" IPAddress="%s" Netmask="%s" Gateway="%s" DNS1="%s" DNS2="%s"'
            '%s/>\n</MESSAGE_BODY>\n</XML_TOPSEE>' % (
                code, dev.get("serial", "SN0001"), dev["mac"], dev.get("dhcp", "0"), dev.get("ip", ""),
                dev.get("netmask", "255.255.255.0"), dev.get("gateway", "10.215.0.254"), dev.get("dns", "8.8.8.8"),
                dev.get("dns2", "8.8.4.4"),
                "" if dev.get("web_port") is None else ' WEBPort="%s"' % dev["web_port"])).encode()


def _xml_attr(text, name):
    at = text.find(name + "=")
    if at < 0:
        return ""
    start = text.find('"', at)
    end = text.find('"', start + 1)
    return text[start + 1:end] if start >= 0 and end > start else ""


def handle_datagram(data, peer, sock, ctx):
    ctx.capture.record(ctx.name, "%s:%d" % peer, data)
    devices = [d for d in ctx.scenario.get("discovery", {}).get("devices", []) if not d.get("silent")]
    if data.startswith(b"<?xml"):
        text = data.decode("latin-1")
        code = _xml_attr(text, "Msg_code")
        for dev in devices:
            if dev.get("form") != "xml":
                continue
            if code == "1":
                sock.sendto(_xml_reply(dev, dev.get("xml_code", 3)), peer)
            elif code == "2" and _xml_attr(text, "MacAddress") == dev["mac"]:
                sock.sendto(_xml_reply(dev, dev.get("xml_set_code", 4)), peer)
        return
    to = (peer[0], REPLY_PORT)
    if data[:12] == MAGIC and len(data) >= 36 and data[12] == 0:
        _, _, _, mac, command, _, _, length, _ = FRAME.unpack_from(data)
        for dev in devices:
            if dev.get("form") not in ("framed", "both"):
                continue
            if mac != _mac_bytes(dev["mac"]) and not dev.get("answer_any"):
                continue
            if command == 7:
                sock.sendto(_frame(dev["mac"], 7, dev.get("search_result", 1), _settings_body(dev),
                                   dev.get("bad_checksum", False)), to)
                continue
            for r in dev.get("framed", {}).get(str(command), [{}]):
                sock.sendto(_frame(r.get("mac", dev["mac"]), command, r.get("result", 1),
                                   r.get("body", "ResultCode=0&Reason=Operation Success"),
                                   r.get("bad_checksum", dev.get("bad_checksum", False))), to)
        return
    if len(data) < 24:
        return
    code = data[16]
    for dev in devices:
        form = dev.get("form", "legacy")
        if form == "xml":
            continue
        if code == 1:
            for _ in range(dev.get("repeat", 1)):
                if form in ("legacy", "both"):
                    sock.sendto(_legacy(dev, 1, dev.get("type_id", 160))[:dev.get("legacy_length", 204)], to)
                if form in ("framed", "both"):
                    sock.sendto(_frame(dev["mac"], 1, dev.get("search_result", 1), _settings_body(dev),
                                       dev.get("bad_checksum", False)), to)
            continue
        if data[18:24] != _mac_bytes(dev["mac"]):
            continue
        if code == 29 and "framed29" in dev:
            r = dev["framed29"]
            sock.sendto(_frame(dev["mac"], 0, r.get("result", 1), r.get("body", ""), kind=29), to)
            continue
        if code == 27 and "port_mapping" in dev:
            proto_portmapping.answer(dev, ctx, lambda result, port, text: sock.sendto(_legacy(dev, 27, result, port, text), to))
            continue
        for r in dev.get("legacy", {}).get(str(code), [{}]):
            sock.sendto(_legacy(dev, r.get("code", code), r.get("result", 1), r.get("port"), r.get("text"),
                                r.get("ip")), to)
