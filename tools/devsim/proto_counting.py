"""People counting of a camera or recorder with video analytics (NetworkBk.cgi).

An http or device listener whose section has "counting": {...} counts people:
  "types":    ["inflow", "outflow"]  the event types "action=query&type=list_type_set" lists
              (one line "list_type_set=inflow,outflow"; an empty list: no counting)
  "counts":   [COUNT, ...]           answers of the count queries, the first match wins
  "generate": true                   periods no COUNT matches get made-up counts (stable for
                                     one channel, period and item); false: "0", "OK" and no line
  "type_status": a status to answer the type list with (a refusing device)

A COUNT matches on "type" ("count_month", "count_day" or "count_hour"), "channel" (number),
"item" ("INFLOW" or "OUTFLOW", any case) and "start" ("2024 01 01 00 00 00"); a missing key
matches anything. It answers with
  "status": N            a refusal with that HTTP status ("-1", "Refused"), or
  "values": [v, ...]     one line "<key>=v;v;...&channel=<asked channel>", or
  "lines": [{"channel": c, "values": [...]}, ...]  one such line per row (rows may be missing);
                         "lines": [] answers "0", "OK" alone (the device counted nothing)
where <key> is "month", "day" or "hour" by the query's type.

"/cgi-bin/supervisor/NetworkBk.cgi" (or "/cgi-bin/power/NetworkBk.cgi") with
"action=query&type=count_month|count_day|count_hour&hdd_num=255&channel=N&item=ITEM&start_time=
Y M D h m s" is a count query; one without a channel, an item or a start time answers 400. Each
query served is appended to the shared state's ("counting-queries", listener) as
[type, channel, item, start_time]. Other NetworkBk.cgi queries go to the next handler.
"""

import calendar
import urllib.parse
import zlib

import proto_http

_KEYS = {"count_month": "month", "count_day": "day", "count_hour": "hour"}


def _answer(status, lines):
    return {"status": status, "body_lines": lines}


def _entries(kind, start):
    if kind == "count_month":
        return 12
    if kind == "count_hour":
        return 24
    try:
        year, month = (int(x) for x in start.split()[:2])
        return calendar.monthrange(year, month)[1]
    except (ValueError, calendar.IllegalMonthError):
        return 31


def _made_up(kind, channel, item, start):
    """Counts of a period nobody listed: a daytime bump per hour, busier levels sum more."""
    scale = {"count_hour": 40, "count_day": 400, "count_month": 12000}[kind]
    seed = zlib.crc32(("%s|%s|%s|%s" % (kind, channel, item.upper(), start)).encode())
    values = []
    for i in range(_entries(kind, start)):
        jitter = (seed >> (i % 24)) % 100 / 100.0
        if kind == "count_hour":
            weight = 0.0 if i < 7 or i > 21 else 1.0 - abs(i - 14) / 8.0
        else:
            weight = 0.5 + 0.5 * jitter
        value = int(scale * weight * (0.6 + 0.4 * jitter))
        if item.upper() == "OUTFLOW":
            value = value * 9 // 10
        values.append(value)
    return values


def _line(key, values, channel):
    return "%s=%s&channel=%s" % (key, ";".join(str(int(v)) for v in values), channel)


def _matches(count, kind, channel, item, start):
    if "type" in count and count["type"] != kind:
        return False
    if "channel" in count and str(count["channel"]) != channel:
        return False
    if "item" in count and str(count["item"]).upper() != item.upper():
        return False
    return "start" not in count or count["start"] == start


def _count(ctx, section, params):
    kind = params.get("type")
    channel = params.get("channel", "")
    item = params.get("item", "")
    start = params.get("start_time", "")
    if params.get("action") != "query" or not channel or not item or not start:
        return _answer(400, ["-1", "Bad Request"])
    with ctx.state_lock:
        ctx.state.setdefault(("counting-queries", ctx.name), []).append([kind, channel, item, start])
    key = _KEYS[kind]
    for count in section.get("counts", []):
        if not _matches(count, kind, channel, item, start):
            continue
        if "status" in count:
            return _answer(int(count["status"]), ["-1", "Refused"])
        if "lines" in count:
            return _answer(200, ["0", "OK"] + [_line(key, l.get("values", []), l.get("channel", channel))
                                               for l in count["lines"]])
        return _answer(200, ["0", "OK", _line(key, count.get("values", []), channel)])
    if section.get("generate"):
        return _answer(200, ["0", "OK", _line(key, _made_up(kind, channel, item, start), channel)])
    return _answer(200, ["0", "OK"])


def device_reply(ctx, peer, req, authorised):
    """The RESPONSE of a counting or event-type query when the listener counts people; else None."""
    section = ctx.config.get("counting")
    if section is None or req["path"] not in ("/cgi-bin/supervisor/NetworkBk.cgi",
                                              "/cgi-bin/power/NetworkBk.cgi"):
        return None
    params = dict(urllib.parse.parse_qsl(req["query"], keep_blank_values=True))
    kind = params.get("type")
    if kind != "list_type_set" and kind not in _KEYS:
        return None
    if not authorised:
        return proto_http.unauthorised(ctx)
    if kind == "list_type_set":
        if "type_status" in section:
            return _answer(int(section["type_status"]), ["-1", "Refused"])
        return _answer(200, ["0", "OK", "list_type_set=" + ",".join(section.get("types", []))])
    return _count(ctx, section, params)
