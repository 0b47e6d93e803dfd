"""The maker's account service and password-reset service, served by an http or https listener
whose section has "account": {...} or "password_reset": {...} (other paths fall through to the
section's routes). State lives for the simulator's run and is shared by the listeners.

Account service ("account": {"accounts": [ACCOUNT, ...], "time": <first server time>}):
  ACCOUNT: {"account", "password", "nickname", "items": {"<uuid>": "c&name&user&...&"},
            "device_accounts": {"<uuid>": ["user", "password"]}}
  GET /cgi-bin/captcha.php                 -> a page with <input name="sid" value="<sid>">
  GET /cgi-bin/pay.cgi?action=login_account&account_id=&password=&sid=&...
                                           -> "0", "OK", "nickname=<nickname>" (a sid given
                                              out by captcha.php is needed, once each)
  GET /cgi-bin/pay.cgi?action=unlink_phone&account_id=&password=     -> "0", "OK"
  GET /cgi-bin/pay.cgi?action=get_device_account&...&UUID=           -> "0", "OK",
                                              "user_name=<u>", "user_password=<p>"; "-1" unknown
  GET /cgi-bin/addressbook.cgi?action=sync&...&last_sync_time=<t>  -> "0", "OK",
      "info=<server time>&<digest>&&<nickname>", the item lines changed after t (a removed item
      as "item.<uuid>=d"), "status.on=<uuid>&..." of the items whose "online" list names them
  POST /cgi-bin/addressbook.cgi?action=update&...  body "&data=<Base64 of item lines>"
      -> the lines are stored (c/b replace, d removes); "0", "OK", "info=..." as for sync
  POST /cgi-bin/addressbook.cgi?action=check&...   body "&data=<Base64 of item_list=a&b...>"
      -> "0", "OK", the item lines the phone lacks and "item.<uuid>=d" for those it should not
         hold, "info=..."
  GET /cgi-bin/buddy.cgi?action=set_buddy_can_connect&...&UUID=&buddy_can_connect=<0|1>
      -> field 16 of the item set; "0", "OK"
  The digest is the MD5 (lower-case hex) of the sorted UUIDs of the account's items. A wrong
  account answers "-2", a wrong password "-3". Each request goes to the shared state's
  ("account-requests", listener) as {"path", "params", "body"} (the decoded body of 4 and 5).

Password-reset service ("password_reset": {"accounts": {"<name>": "<password>"}, "code",
"prefix", "refuse_prefix"}): GET /cgi-bin/get_verify.cgi?u=&p=&k= -> one line: "ERROR: account or
password" for a wrong account, "000000" for a key shorter than 60 characters or without the
prefix, else the code; a key starting with "refuse_prefix" gets status 503 (a service down).
"""

import base64
import binascii
import hashlib
import secrets
import urllib.parse

import proto_webpages

ACCOUNT_PATHS = ("/cgi-bin/captcha.php", "/cgi-bin/pay.cgi", "/cgi-bin/addressbook.cgi", "/cgi-bin/buddy.cgi")


def _lines(*lines):
    return {"status": 200, "body_lines": list(lines)}


def _store(ctx, section):
    """The accounts, made from the first section that asks (under the state lock)."""
    store = ctx.state.get("account-store")
    if store is None:
        store = {"time": int(section.get("time", 1800000000)), "sids": set(), "accounts": {}}
        for a in section.get("accounts", []):
            store["accounts"][a["account"]] = {
                "password": a.get("password", ""), "nickname": a.get("nickname", a["account"]),
                "items": {u: {"value": v, "time": store["time"]} for u, v in a.get("items", {}).items()},
                "removed": {}, "online": list(a.get("online", [])),
                "device_accounts": dict(a.get("device_accounts", {})), "linked": False}
        ctx.state["account-store"] = store
    return store


def _digest(account):
    return hashlib.md5("".join(sorted(account["items"])).encode("utf-8")).hexdigest()


def _info(store, account):
    return "info=%d&%s&&%s" % (store["time"], _digest(account), account["nickname"])


def _data(body):
    """The text of a "&data=<Base64>" body, or None."""
    text = body.decode("latin-1")
    at = text.find("data=")
    if at < 0:
        return None
    try:
        return base64.b64decode(text[at + 5:].strip(), validate=True).decode("utf-8")
    except (binascii.Error, ValueError, UnicodeDecodeError):
        return None


def _sync(store, account, since):
    out = ["0", "OK", _info(store, account)]
    for uuid, item in sorted(account["items"].items()):
        if item["time"] > since:
            out.append("item.%s=%s" % (uuid, item["value"]))
    for uuid, when in sorted(account["removed"].items()):
        if when > since:
            out.append("item.%s=d" % uuid)
    online = [u for u in account["online"] if u in account["items"]]
    if online:
        out.append("status.on=" + "&".join(online))
    return out


def _account_reply(ctx, req, section, params, body_text):
    store = _store(ctx, section)
    path = req["path"]
    if path == "/cgi-bin/captcha.php":
        sid = secrets.token_hex(8)
        store["sids"].add(sid)
        return {"status": 200, "content_type": "text/html",
                "body": '<html><body><form><input type="hidden" name="sid" value="%s"></form></body></html>\n' % sid}
    account = store["accounts"].get(params.get("account_id", ""))
    if account is None:
        return _lines("-2", "Account not found")
    if params.get("password") != account["password"]:
        return _lines("-3", "Password error")
    action = params.get("action", "")
    if path == "/cgi-bin/pay.cgi" and action == "login_account":
        sid = params.get("sid", "")
        if sid not in store["sids"]:
            return _lines("-4", "Captcha expired")
        store["sids"].discard(sid)
        account["linked"] = True
        return _lines("0", "OK", "nickname=" + account["nickname"])
    if path == "/cgi-bin/pay.cgi" and action == "unlink_phone":
        account["linked"] = False
        return _lines("0", "OK")
    if path == "/cgi-bin/pay.cgi" and action == "get_device_account":
        pair = account["device_accounts"].get(params.get("UUID", ""))
        if not pair:
            return _lines("-1", "Device not found")
        lines = ["0", "OK", "user_name=" + pair[0]]
        if len(pair) > 1:
            lines.append("user_password=" + pair[1])
        return _lines(*lines)
    if path == "/cgi-bin/buddy.cgi" and action == "set_buddy_can_connect":
        item = account["items"].get(params.get("UUID", ""))
        if item is None:
            return _lines("-1", "Device not found")
        fields = item["value"].split("&")
        if len(fields) > 16:
            fields[16] = params.get("buddy_can_connect", "0")
            store["time"] += 1
            item.update(value="&".join(fields), time=store["time"])
        return _lines("0", "OK")
    if path == "/cgi-bin/addressbook.cgi" and action == "sync":
        try:
            since = int(params.get("last_sync_time", "0"))
        except ValueError:
            since = 0
        return _lines(*_sync(store, account, since))
    if path == "/cgi-bin/addressbook.cgi" and action in ("update", "check"):
        if req["method"] != "POST" or body_text is None:
            return {"status": 400, "body_lines": ["-1", "Bad Request"]}
        if action == "update":
            store["time"] += 1
            for line in body_text.split("\n"):
                key, _, value = line.partition("=")
                if not key.startswith("item.") or not value:
                    continue
                uuid = key[5:]
                if value == "d":
                    if account["items"].pop(uuid, None) is not None:
                        account["removed"][uuid] = store["time"]
                else:
                    account["items"][uuid] = {"value": value, "time": store["time"]}
                    account["removed"].pop(uuid, None)
            return _lines("0", "OK", _info(store, account))
        held = set()
        for line in body_text.split("\n"):
            if line.startswith("item_list="):
                held.update(u for u in line[10:].split("&") if u)
        out = ["0", "OK"]
        for uuid in sorted(set(account["items"]) - held):
            out.append("item.%s=%s" % (uuid, account["items"][uuid]["value"]))
        for uuid in sorted(held - set(account["items"])):
            out.append("item.%s=d" % uuid)
        out.append(_info(store, account))
        return _lines(*out)
    return _lines("-1", "Unknown action")


def _reset_reply(section, params):
    accounts = section.get("accounts", {})
    if accounts.get(params.get("u", "")) != params.get("p") or "p" not in params:
        return _lines("ERROR: account or password")
    key = params.get("k", "")
    refuse = section.get("refuse_prefix")
    if refuse and key.startswith(refuse):
        return {"status": 503, "body_lines": ["Service Unavailable"]}
    if len(key) < 60 or not key.startswith(section.get("prefix", "")):
        return _lines("000000")
    return _lines(section.get("code", "123456"))


def service_reply(ctx, peer, req):
    """The RESPONSE of an account or password-reset request when the listener serves one; else
    None."""
    account_section = ctx.config.get("account")
    reset_section = ctx.config.get("password_reset")
    params = dict(urllib.parse.parse_qsl(req["query"], keep_blank_values=True))
    if reset_section is not None and req["path"] == "/cgi-bin/get_verify.cgi":
        with ctx.state_lock:
            ctx.state.setdefault(("account-requests", ctx.name), []).append(
                {"path": req["path"], "params": params, "body": None})
        return _reset_reply(reset_section, params)
    if account_section is not None and req["path"] in proto_webpages.ACCOUNT_PAGE_PATHS:
        with ctx.state_lock:
            return proto_webpages.page_reply(ctx, req, lambda: _store(ctx, account_section))
    if account_section is None or req["path"] not in ACCOUNT_PATHS:
        return None
    body_text = _data(req["body"]) if req["method"] == "POST" else None
    with ctx.state_lock:
        ctx.state.setdefault(("account-requests", ctx.name), []).append(
            {"path": req["path"], "params": params, "body": body_text})
        return _account_reply(ctx, req, account_section, params, body_text)
