"""Remote keys of a recorder, as they arrive through Serial.cgi.

A recorder that composes its own split takes channel and split choices as keys of its remote
control: the client writes a two-byte key frame to the recorder's own serial port
("action=write&device=MASTER&data=02 KK 00 ..", the hexadecimal bytes separated by blanks, or
%20 on the wire): the count 02, the key K and 00, then a parameter and an end byte. Each such
key is captured as an item of kind "key" (its name as the text) and appended to the shared
state's "recorder-keys", so tests read which choice reached the device.

Key names: "ch1" to "ch16" (K 37 to 46), "split4" (1A), "split9" (19), "split16" (10); any
other key is "key-KK" (two lower-case hexadecimal digits).
"""

import urllib.parse

SERIAL_PATH = "/cgi-bin/user/Serial.cgi"
_SPLITS = {0x1A: "split4", 0x19: "split9", 0x10: "split16"}


def key_name(key):
    if 0x37 <= key <= 0x46:
        return "ch%d" % (key - 0x37 + 1)
    return _SPLITS.get(key, "key-%02x" % key)


def frame_bytes(text):
    """The bytes of a frame written as hexadecimal pairs separated by blanks; None when it is not."""
    out = []
    for token in text.split():
        if len(token) != 2:
            return None
        try:
            out.append(int(token, 16))
        except ValueError:
            return None
    return out


def key_of(path, query):
    """The key name of a Serial.cgi request, or None when it carries no recorder key."""
    if path != SERIAL_PATH:
        return None
    params = urllib.parse.parse_qs(query, keep_blank_values=True)
    if params.get("action") != ["write"] or params.get("device") != ["MASTER"]:
        return None
    data = frame_bytes(params.get("data", [""])[0])
    if not data or len(data) < 3 or data[0] != 2 or data[2] != 0:
        return None
    return key_name(data[1])


def capture(ctx, peer, req):
    """Records the key of a request (if any) before it is answered."""
    name = key_of(req["path"], req["query"])
    if name is None:
        return
    with ctx.state_lock:
        ctx.state.setdefault("recorder-keys", []).append(name)
    ctx.capture.record(ctx.name, peer, name.encode(), kind="key", note="recorder key " + name)
