"""A device's scenario rules (Rule.cgi) and its e-mail address book (Config.cgi
"Account.EmailAddr.*"), stateful: the changes it receives are applied.

An http or device listener whose section has "rules": {...} is such a device:
  "templates": [{"index": 1, "text": "When (event,#E1) occurs, do (action,#A1) during (schedule,#T1)",
                 "max": 4, "properties": {"E1": "All", "A1": "Push,Email", "A1.Max": "2", "T1": "All"}}]
               a template's text holds its parts "(label,#key)"; "properties" are its property
               lines, answered as "T<index>.<key>=<value>" in the given order
  "rules":     [{"template": 1, "rule": 1, "name": "MOTION RECORD", "flag": 1, "enable": true,
                 "deletable": false,
                 "parts": {"E1": [{"entry": "Motion CH1", "values": {"Sensitivity": "5"}}],
                           "A1": [...], "T1": 2},
                 "summary": {"E1": "..."}}]
               an event or action part is a list of chosen entries with their property values
               (plain text, also for the Base64 kinds); a schedule part is a schedule number.
               Summary lines are made from the parts ("<entry>[;<detail>]" joined by ",", the
               schedule's name) unless "summary" gives them (all of them, in its order).
  "timers":    [{"index": 1, "name": "Always", "style": "Daily", "days": ["ff,...", ...],
                 "enable": true, "deletable": false}]   days: D0 (Daily) or D0..D6 (Weekly)
  "events", "actions": [{"group": "Motion", "entries": [{"name": "Motion CH1", "detail": "(CH1)",
                 "properties": [{"name": "Sensitivity", "kind": "Bar", "define": "1:10"}]}]}]
               "properties": "-93" makes the entry's property query answer the "-93" failure
  "emails":    ["a@example.com", ...]
  "faults":    [{"query_contains": ["command=del"], "times": 1, "status": 200,
                 "body_lines": ["-1", "Failed"]}]   requests answered with a failure (the first
               `times` matches; every match without "times"); nothing is applied
  "delays":    [{"query_contains": ["type=event"], "delay_ms": 200, "hold_file": "go"}]   matching
               requests wait (delay_ms, and until the file "hold_file" exists in the scenario's
               folder, at most 20 s) before they are answered

Requests of "/cgi-bin/supervisor/Rule.cgi" (answers "0", "OK" and key=value lines):
  action=query&command=list_setting_item&type=template   Template.T<t>.R<r>.Name=<name>[;<flag>],
      .Enable=ON|OFF, .Deletable=YES|NO and a summary line per part with items (.E1=..., .T1=...)
  action=query&command=list_setting_item&type=timer      Timer.T<n>.Name, .Enable, .Deletable,
      .Style, .D0 (Daily) or .D0-.D6
  action=query&command=list_define_item&type=template    Template.T<t>.Name=<text>, .MaxNum=<max>
  action=query&command=list_define_item&type=event|action   Event.Items=<groups>,
      Event.<group>=<entries> (Action... likewise)
  action=query&command=property&type=template&item=T<t>   the template's property lines
  action=query&command=property&type=event|action&item=<entry>   <entry>.Items=<names>,
      <entry>.<property>.<kind>=<define>
  action=query&command=item_value&type=template&template=<t>&rule=<r>   T<t>.R<r>.Name, .Enable,
      .<key>.Items=<entries>, .<key>.I<n>.<entry>.<property>=<value> (Base64 for the Base64
      kinds), .<key>=<schedule name>
  action=set&command=edit&type=template&template=T<t>&rule=<r>&Enable=ON|OFF   switches a rule
  action=set&command=del&type=template&template=T<t>&rule=<r>   deletes a deletable rule
  action=set&command=add|edit&type=template&template=T<t>[&rule=<r>]&Name=<name>&<key>.Items=...
      &<key>.I<n>.<entry>.<property>=<value>&<key>=T<n>   adds (number: the template's last + 1,
      refused at the template's max) or replaces a rule
  action=set&command=add|edit|del&type=timer...   adds (number: the last + 1), replaces or deletes
      (deletable and unused only) a schedule
Values are percent-decoded; the Base64 kinds' values are decoded and kept as text. Anything
else, or a request naming what the device lacks, answers "-1", "Failed". Every request is in
the capture; the applied state is in the shared state under ("rules", listener).
"""

import base64
import copy
import os
import time
import urllib.parse

import proto_http

RULE_PATH = "/cgi-bin/supervisor/Rule.cgi"
CONFIG_PATH = "/cgi-bin/user/Config.cgi"
EMPTY_DAY = ",".join(["0"] * 18)


def _ok(lines=()):
    return {"status": 200, "body_lines": ["0", "OK"] + list(lines)}


def _failed():
    return {"status": 200, "body_lines": ["-1", "Failed"]}


def _params(query):
    """The query's parameters in order, percent-decoded ("+" stays "+")."""
    out = []
    for item in query.split("&"):
        if not item:
            continue
        key, _, value = item.partition("=")
        out.append((urllib.parse.unquote(key), urllib.parse.unquote(value)))
    return out


def template_parts(text):
    """The part keys of a template text, in order: "(label,#E1)" gives "E1"."""
    keys = []
    rest = text
    while True:
        start = rest.find("(")
        if start < 0:
            break
        end = rest.find(")", start + 1)
        if end < 0:
            break
        last = rest[start + 1:end].split(",")[-1]
        if last.startswith("#"):
            keys.append(last[1:])
        rest = rest[end + 1:]
    return keys


def _state(ctx, section):
    key = ("rules", ctx.name)
    if key not in ctx.state:
        ctx.state[key] = copy.deepcopy(section)
    return ctx.state[key]


def _matches(entry, query):
    wanted = entry.get("query_contains", [])
    if isinstance(wanted, str):
        wanted = [wanted]
    return all(w in query for w in wanted)


def _fault(ctx, state, query):
    for index, fault in enumerate(state.get("faults", [])):
        if not _matches(fault, query):
            continue
        hits = ctx.state.setdefault(("rules-fault-hits", ctx.name), {})
        n = hits.get(index, 0)
        if "times" in fault and n >= int(fault["times"]):
            continue
        hits[index] = n + 1
        return {"status": int(fault.get("status", 200)), "body_lines": fault.get("body_lines", ["-1", "Failed"])}
    return None


def _wait(ctx, section, query):
    for delay in section.get("delays", []):
        if not _matches(delay, query):
            continue
        if delay.get("delay_ms"):
            time.sleep(delay["delay_ms"] / 1000.0)
        if delay.get("hold_file"):
            path = os.path.join(ctx.base_dir, delay["hold_file"])
            limit = time.monotonic() + 20
            while not os.path.exists(path) and time.monotonic() < limit:
                time.sleep(0.01)


# --- Looking things up.

def _template(state, t):
    return next((x for x in state.get("templates", []) if int(x["index"]) == t), None)


def _rule(state, t, r):
    return next((x for x in state.get("rules", []) if int(x["template"]) == t and int(x["rule"]) == r), None)


def _timer(state, n):
    return next((x for x in state.get("timers", []) if int(x["index"]) == n), None)


def _catalogue(state, key):
    return state.get("events", []) if key.upper().startswith("E") else state.get("actions", [])


def _entry(groups, name):
    for group in groups:
        for entry in group.get("entries", []):
            if entry["name"] == name:
                return entry
    return None


def _property(entry, name):
    props = entry.get("properties") if entry else None
    if not isinstance(props, list):
        return None
    return next((p for p in props if p["name"] == name), None)


def _base64_kind(prop):
    return (prop is not None and prop.get("kind", "").lower() == "edit" and
            (prop.get("define", "").startswith("B64_STR") or prop.get("define", "").startswith("EMAIL_ADDR_B64_STR")))


def _number(text, prefix=""):
    if prefix and text.startswith(prefix):
        text = text[len(prefix):]
    try:
        return int(text)
    except ValueError:
        return None


# --- Answers.

def _summary(state, rule):
    if "summary" in rule:
        return list(rule["summary"].items())
    template = _template(state, int(rule["template"]))
    lines = []
    for key in template_parts(template["text"]) if template else []:
        part = rule.get("parts", {}).get(key)
        if part is None:
            continue
        if key.upper().startswith("T"):
            timer = _timer(state, int(part))
            lines.append((key, timer["name"] if timer else ""))
            continue
        if not part:
            continue
        shown = []
        for item in part:
            entry = _entry(_catalogue(state, key), item["entry"])
            detail = entry.get("detail") if entry else None
            shown.append(item["entry"] + (";" + detail if detail else ""))
        lines.append((key, ",".join(shown)))
    return lines


def _rule_list(state):
    lines = []
    for rule in sorted(state.get("rules", []), key=lambda x: (int(x["template"]), int(x["rule"]))):
        head = "Template.T%d.R%d." % (int(rule["template"]), int(rule["rule"]))
        flag = int(rule.get("flag", 0))
        lines.append(head + "Name=" + rule["name"] + (";%d" % flag if flag else ""))
        lines.append(head + "Enable=" + ("ON" if rule.get("enable", True) else "OFF"))
        lines.append(head + "Deletable=" + ("YES" if rule.get("deletable", True) else "NO"))
        lines += [head + key + "=" + value for key, value in _summary(state, rule)]
    return lines


def _timer_list(state):
    lines = []
    for timer in state.get("timers", []):
        head = "Timer.T%d." % int(timer["index"])
        lines.append(head + "Name=" + timer["name"])
        lines.append(head + "Enable=" + ("ON" if timer.get("enable", True) else "OFF"))
        lines.append(head + "Deletable=" + ("YES" if timer.get("deletable", True) else "NO"))
        lines.append(head + "Style=" + timer.get("style", "Weekly"))
        days = timer.get("days", [])
        for d in range(1 if timer.get("style") == "Daily" else 7):
            lines.append(head + "D%d=%s" % (d, days[d] if d < len(days) and days[d] else EMPTY_DAY))
    return lines


def _template_list(state):
    lines = []
    for template in state.get("templates", []):
        head = "Template.T%d." % int(template["index"])
        lines.append(head + "Name=" + template["text"])
        lines.append(head + "MaxNum=%d" % int(template.get("max", 1)))
    return lines


def _catalogue_list(groups, word):
    lines = [word + ".Items=" + ",".join(g["group"] for g in groups)]
    lines += [word + "." + g["group"] + "=" + ",".join(e["name"] for e in g.get("entries", [])) for g in groups]
    return lines


def _entry_properties(groups, name):
    entry = _entry(groups, name)
    if entry is None:
        return _failed()
    props = entry.get("properties", [])
    if props == "-93":
        return {"status": 200, "body_lines": ["-93", "No property"]}
    lines = [name + ".Items=" + ",".join(p["name"] for p in props)]
    lines += ["%s.%s.%s=%s" % (name, p["name"], p["kind"], p["define"]) for p in props]
    return _ok(lines)


def _item_values(state, t, r):
    rule = _rule(state, t, r)
    template = _template(state, t)
    if rule is None or template is None:
        return _failed()
    head = "T%d.R%d." % (t, r)
    lines = [head + "Name=" + rule["name"], head + "Enable=" + ("ON" if rule.get("enable", True) else "OFF")]
    for key in template_parts(template["text"]):
        part = rule.get("parts", {}).get(key)
        if part is None:
            continue
        if key.upper().startswith("T"):
            timer = _timer(state, int(part))
            lines.append(head + key + "=" + (timer["name"] if timer else ""))
            continue
        lines.append(head + key + ".Items=" + ",".join(item["entry"] for item in part))
        for i, item in enumerate(part):
            entry = _entry(_catalogue(state, key), item["entry"])
            for prop, value in item.get("values", {}).items():
                if _base64_kind(_property(entry, prop)):
                    value = base64.b64encode(value.encode("utf-8")).decode("ascii")
                lines.append("%s%s.I%d.%s.%s=%s" % (head, key, i + 1, item["entry"], prop, value))
    return _ok(lines)


def _query(state, params):
    command, kind = params.get("command"), params.get("type")
    if command == "list_setting_item":
        if kind == "template":
            return _ok(_rule_list(state))
        if kind == "timer":
            return _ok(_timer_list(state))
    elif command == "list_define_item":
        if kind == "template":
            return _ok(_template_list(state))
        if kind == "event":
            return _ok(_catalogue_list(state.get("events", []), "Event"))
        if kind == "action":
            return _ok(_catalogue_list(state.get("actions", []), "Action"))
    elif command == "property":
        item = params.get("item", "")
        if kind == "template":
            template = _template(state, _number(item, "T") or -1)
            if template is None:
                return _failed()
            return _ok(["T%d.%s=%s" % (int(template["index"]), k, v)
                        for k, v in template.get("properties", {}).items()])
        if kind in ("event", "action"):
            return _entry_properties(state.get(kind + "s", []), item)
    elif command == "item_value" and kind == "template":
        t, r = _number(params.get("template", "")), _number(params.get("rule", ""))
        if t is not None and r is not None:
            return _item_values(state, t, r)
    return _failed()


# --- Changes.

def _read_parts(state, template, pairs):
    """The rule's parts from the add or edit query's pairs; None when they name what the device
    lacks."""
    keys = template_parts(template["text"])
    parts = {}
    for key, value in pairs:
        head = key.split(".")[0]
        if head not in keys:
            continue
        rest = key[len(head):]
        if head.upper().startswith("T"):
            if rest or _number(value, "T") is None or _timer(state, _number(value, "T")) is None:
                return None
            parts[head] = _number(value, "T")
        elif rest == ".Items":
            names = value.split(",") if value else []
            if any(_entry(_catalogue(state, head), n) is None for n in names):
                return None
            parts[head] = [{"entry": n, "values": {}} for n in names]
        elif rest.startswith(".I"):
            fields = rest[1:].split(".")
            index = _number(fields[0], "I")
            items = parts.get(head)
            if index is None or len(fields) < 3 or not items or not 1 <= index <= len(items):
                return None
            item = items[index - 1]
            entry_name, prop_name = ".".join(fields[1:-1]), fields[-1]
            if entry_name != item["entry"]:
                return None
            prop = _property(_entry(_catalogue(state, head), entry_name), prop_name)
            if _base64_kind(prop):
                try:
                    value = base64.b64decode(value.encode("ascii"), validate=True).decode("utf-8")
                except (ValueError, UnicodeError):
                    return None
            item["values"][prop_name] = value
    return parts


def _change_rule(state, params, pairs, command):
    t = _number(params.get("template", ""), "T")
    template = _template(state, t) if t is not None else None
    if template is None:
        return _failed()
    if command == "edit" and "Enable" in params and "Name" not in params:
        rule = _rule(state, t, _number(params.get("rule", "")) or -1)
        if rule is None or params["Enable"] not in ("ON", "OFF"):
            return _failed()
        rule["enable"] = params["Enable"] == "ON"
        return _ok()
    if command == "del":
        rule = _rule(state, t, _number(params.get("rule", "")) or -1)
        if rule is None or not rule.get("deletable", True):
            return _failed()
        state["rules"].remove(rule)
        return _ok()
    name = params.get("Name", "")
    parts = _read_parts(state, template, pairs)
    if not name or parts is None:
        return _failed()
    if command == "edit":
        rule = _rule(state, t, _number(params.get("rule", "")) or -1)
        if rule is None or not rule.get("deletable", True):
            return _failed()
        rule["name"], rule["parts"], rule["flag"] = name, parts, 0
        rule.pop("summary", None)
        return _ok()
    if command == "add":
        mine = [int(x["rule"]) for x in state.get("rules", []) if int(x["template"]) == t]
        if len(mine) >= int(template.get("max", 1)):
            return _failed()
        state.setdefault("rules", []).append({"template": t, "rule": max(mine, default=0) + 1, "name": name,
                                              "enable": True, "deletable": True, "parts": parts})
        return _ok()
    return _failed()


def _change_timer(state, params, command):
    timers = state.setdefault("timers", [])
    if command == "del":
        timer = _timer(state, _number(params.get("timer", "")) or -1)
        used = timer is not None and any(
            k.upper().startswith("T") and int(v) == int(timer["index"])
            for rule in state.get("rules", []) for k, v in rule.get("parts", {}).items())
        if timer is None or not timer.get("deletable", True) or used:
            return _failed()
        timers.remove(timer)
        return _ok()
    style, name = params.get("style", ""), params.get("name", "")
    if style not in ("Daily", "Weekly") or not name:
        return _failed()
    days = [params.get("D%d" % d, EMPTY_DAY) for d in range(1 if style == "Daily" else 7)]
    if command == "edit":
        timer = _timer(state, _number(params.get("timer", "")) or -1)
        if timer is None:
            return _failed()
        timer.update({"name": name, "style": style, "days": days, "enable": params.get("enable") == "ON"})
        return _ok()
    if command == "add":
        index = max((int(x["index"]) for x in timers), default=0) + 1
        timers.append({"index": index, "name": name, "style": style, "days": days,
                       "enable": params.get("enable") == "ON", "deletable": True})
        return _ok()
    return _failed()


def _rule_request(state, query):
    pairs = _params(query)
    params = dict(pairs)
    action, command, kind = params.get("action"), params.get("command"), params.get("type")
    if action == "query":
        return _query(state, params)
    if action == "set" and kind == "template":
        return _change_rule(state, params, pairs, command)
    if action == "set" and kind == "timer":
        return _change_timer(state, params, command)
    return _failed()


def device_reply(ctx, peer, req, authorised):
    """The RESPONSE of a rule or address-book request when the listener keeps rules; else None."""
    section = ctx.config.get("rules")
    if section is None:
        return None
    query = req["query"]
    if req["path"] == CONFIG_PATH:
        if dict(_params(query)).get("category") != "Account.EmailAddr.*":
            return None
    elif req["path"] != RULE_PATH:
        return None
    if not authorised:
        return proto_http.unauthorised(ctx)
    _wait(ctx, section, query)
    with ctx.state_lock:
        state = _state(ctx, section)
        fault = _fault(ctx, state, query)
        if fault is not None:
            return fault
        if req["path"] == CONFIG_PATH:
            return _ok(["Account.EmailAddr.Addr%d=%s" % (i + 1, a) for i, a in enumerate(state.get("emails", []))])
        return _rule_request(state, query)
