"""A recorder's system log (Log.cgi) and disk descriptions (NVR.cgi).

An http or device listener whose section has "syslog": {...} is such a recorder:
  "entries":    ["29 5 2026/12/17 10:00:00 67", ...]  log lines, oldest first, each
                "<code> <sub> <Y/M/D> <h:m:s> <value>" and an optional message token
                ("<text>;<second text>", words joined by "_")
  "disk_names": [{"name": "Int1", "id": "WD-1"}, ...]  display names of the disks by identifier
  "disks":      [{"id": "WD-1-A", "index": 5, "type": "SATA", "status": "OK", "size": "1000",
                  "free": "200"}, ...]                  the disks, as "hdd0", "hdd1"...
  "log_status", "disk_status": a status to answer every such request with (a refusing device)

"/cgi-bin/supervisor/Log.cgi?action=query&type=event_log&command=latest|backward&log_type=ALL&log_num=N"
answers "0", "OK" and up to N lines, newest first. "latest" starts at the newest line; "backward"
carries no cursor: the device goes on from where the last page it sent ended (per listener), so
once the log is spent it answers no lines. Another query answers 400.
"/cgi-bin/supervisor/NVR.cgi?action=get&command=hdd_extra_info" answers one
"hdd_extra_info=<name>=<id>" line per disk name; "command=hdd_physical_info" answers one line
"total_num=<n>&hdd<i>=<id>&hdd<i>_index=...&hdd<i>_type=...&hdd<i>_status=...&hdd<i>_size=...
&hdd<i>_free=..." for every disk. Each query served is appended to the shared state's
("syslog-queries", listener) as [command, log_num or None].
"""

import urllib.parse

import proto_http


def _answer(status, lines):
    return {"status": status, "body_lines": lines}


def _record(ctx, command, count):
    with ctx.state_lock:
        ctx.state.setdefault(("syslog-queries", ctx.name), []).append([command, count])


def _log(ctx, section, params):
    command = params.get("command")
    try:
        count = int(params.get("log_num", ""))
    except ValueError:
        count = 0
    if (params.get("action") != "query" or params.get("type") != "event_log" or
            command not in ("latest", "backward") or params.get("log_type") != "ALL" or count < 1):
        return _answer(400, ["-1", "Bad Request"])
    newest_first = list(reversed(section.get("entries", [])))
    key = ("syslog-next", ctx.name)
    with ctx.state_lock:
        start = 0 if command == "latest" else ctx.state.get(key, 0)
        page = newest_first[start:start + count]
        ctx.state[key] = start + len(page)
    _record(ctx, command, count)
    return _answer(200, ["0", "OK"] + page)


def _disks(ctx, section, params):
    command = params.get("command")
    if params.get("action") != "get" or command not in ("hdd_extra_info", "hdd_physical_info"):
        return _answer(400, ["-1", "Bad Request"])
    _record(ctx, command, None)
    if command == "hdd_extra_info":
        return _answer(200, ["0", "OK"] + ["hdd_extra_info=%s=%s" % (d["name"], d["id"])
                                           for d in section.get("disk_names", [])])
    disks = section.get("disks", [])
    pairs = ["total_num=%d" % len(disks)]
    for i, disk in enumerate(disks):
        pairs.append("hdd%d=%s" % (i, disk.get("id", "")))
        for field in ("index", "type", "status", "size", "free"):
            if field in disk:
                pairs.append("hdd%d_%s=%s" % (i, field, disk[field]))
    return _answer(200, ["0", "OK", "&".join(pairs)])


def device_reply(ctx, peer, req, authorised):
    """The RESPONSE of a system-log or disk query when the listener keeps a system log; else None."""
    section = ctx.config.get("syslog")
    if section is None:
        return None
    if req["path"] == "/cgi-bin/supervisor/Log.cgi":
        kind = "log"
    elif req["path"] == "/cgi-bin/supervisor/NVR.cgi":
        kind = "disk"
    else:
        return None
    if not authorised:
        return proto_http.unauthorised(ctx)
    if kind + "_status" in section:
        return _answer(int(section[kind + "_status"]), ["-1", "Refused"])
    params = dict(urllib.parse.parse_qsl(req["query"], keep_blank_values=True))
    return _log(ctx, section, params) if kind == "log" else _disks(ctx, section, params)
