"""The web pages a device and the account service show in the phone's web view.

Device pages, for a listener whose section has "device_pages": {"name": <device name>,
"model": <model text>}:
  GET /nobody/mlogin.htm      -> the device's configuration page: it waits for the phone to set
                                 mobileUserName and mobilePassword, then shows the user and a few
                                 settings of the device (the password never appears)
  GET /nobody/wifilogin.htm   -> the Wi-Fi login page of a device found on the LAN (the same
                                 variables)
Account pages, for a listener whose section has "account": {...} (proto_account):
  GET /web/payment/indexAccCenter.htm?random=<Base64>  -> the account centre
  GET /web/buddy/index.htm?random=<Base64>             -> the buddy list, or the sharing of one
                                 device when the parameter names one
  The parameter is "account&password&lang&random" or, for sharing,
  "account&password&lang&c|b&uuid[&1]&random". The page shows the account's name and nickname
  (never the password); a wrong password or an unreadable parameter gets a page saying so.
Information page, for a listener whose section has "information_page": {"title": <text>}:
  GET /info.htm               -> a short page with a link to "/about.htm", a mailto link and its
                                 own Back link ("VistamoorGetExit()" answers "yes" once tapped)
"""

import base64
import binascii
import html
import urllib.parse

DEVICE_PATHS = ("/nobody/mlogin.htm", "/nobody/wifilogin.htm")
ACCOUNT_PAGE_PATHS = ("/web/payment/indexAccCenter.htm", "/web/buddy/index.htm")

_STYLE = ("<style>body{font-family:sans-serif;margin:0;background:#f2f2f2;color:#222}"
          "header{background:#0a8fa8;color:#fff;padding:10px 12px;font-size:17px}"
          "section{background:#fff;margin:10px;padding:10px;border-radius:6px}"
          "p{margin:6px 0}.k{color:#666}</style>")


def _page(title, body, script=""):
    text = ("<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
            "<title>%s</title>%s<script>%s</script></head><body>%s</body></html>\n"
            % (html.escape(title), _STYLE, script, body))
    return {"status": 200, "content_type": "text/html; charset=utf-8", "body": text}


# The phone sets its variables after the load; the page looks for them a few times a second.
_DEVICE_SCRIPT = """
function show() {
  var user = window.mobileUserName, pass = window.mobilePassword;
  if (typeof user === 'undefined' || typeof pass === 'undefined') { setTimeout(show, 200); return; }
  document.getElementById('user').textContent = user;
  document.getElementById('state').textContent = pass.length ? 'Signed in' : 'No password given';
  if (window.Lang) document.getElementById('lang').textContent = Lang;
}
window.onload = show;
"""


def _device_page(section, path):
    name = html.escape(str(section.get("name", "Device")))
    model = html.escape(str(section.get("model", "")))
    if path == "/nobody/wifilogin.htm":
        title = "Wi-Fi set-up"
        rows = ("<p><span class=\"k\">Networks:</span> HomeNet, Office-5G</p>")
    else:
        title = "Configuration"
        rows = ("<p><span class=\"k\">Model:</span> %s</p>"
                "<p><span class=\"k\">Video:</span> H.264, 1920x1080, 25 fps</p>"
                "<p><span class=\"k\">Recording:</span> continuous</p>" % model)
    body = ("<header>%s &mdash; %s</header><section><p><span class=\"k\">User:</span> <b id=\"user\">&hellip;</b></p>"
            "<p id=\"state\">Waiting for the phone&hellip;</p><p><span class=\"k\">Language:</span> "
            "<span id=\"lang\">-</span></p>%s</section>" % (name, title, rows))
    return _page(name + " " + title, body, _DEVICE_SCRIPT)


def _decode(random):
    try:
        return base64.b64decode(random, validate=True).decode("utf-8").split("&")
    except (binascii.Error, ValueError):
        return None


def _account_page(store, path, params):
    fields = _decode(params.get("random", ""))
    if not fields or len(fields) < 4:
        return _page("Account", "<header>Account</header><section><p>The request is not readable.</p></section>")
    account = store["accounts"].get(fields[0])
    if account is None or account["password"] != fields[1]:
        return _page("Account", "<header>Account</header><section><p>Sign-in failed for %s.</p></section>"
                     % html.escape(fields[0]))
    who = ("<p><span class=\"k\">Account:</span> <b id=\"account\">%s</b></p>"
           "<p><span class=\"k\">Name:</span> %s</p>" % (html.escape(fields[0]), html.escape(account["nickname"])))
    if path == "/web/payment/indexAccCenter.htm":
        title, rows = "Account centre", "<p>Relay time left: 120 minutes</p>"
    elif len(fields) >= 6 and fields[3] in ("c", "b"):
        uuid = fields[4]
        item = account["items"].get(uuid)
        device = item["value"].split("&")[1] if item and "&" in item["value"] else uuid
        adding = len(fields) >= 7 and fields[5] == "1"
        title = "Share a device"
        rows = ("<p><span class=\"k\">Device:</span> <span id=\"device\">%s</span></p>"
                "<p id=\"adding\">%s</p><p><label><input type=\"checkbox\" id=\"share\"%s> Shared with buddies"
                "</label></p>" % (html.escape(device), "Adding a buddy" if adding else "", " checked" if adding else ""))
        # The phone asks at closing whether the device is shared now, and synchronises.
        script = ("function VistamoorWillCloseWeb() { return 'action=Sync&' + "
                  "(document.getElementById('share').checked ? 'ShareOn' : 'ShareOff'); }")
        return _page(title, "<header>%s</header><section>%s%s</section>" % (title, who, rows), script)
    else:
        title, rows = "Buddies", "<p>No buddies yet.</p>"
    return _page(title, "<header>%s</header><section>%s%s</section>" % (title, who, rows))


def _information_page(section):
    title = html.escape(str(section.get("title", "Vistamoor")))
    body = ("<header>%s</header><section><p>Clients for your recorders and cameras.</p>"
            "<p><a id=\"about\" href=\"/about.htm\">About us</a></p>"
            "<p><a id=\"mail\" href=\"mailto:support@example.invalid\">Write to us</a></p>"
            "<p><a id=\"back\" href=\"#\" onclick=\"leave = 'yes'; return false;\">Back</a></p></section>" % title)
    # The page's own exit control: the phone asks for it while the page shows.
    script = "var leave = 'no'; function VistamoorGetExit() { return leave; }"
    return _page(title, body, script)


def page_reply(ctx, req, account_store=None):
    """The RESPONSE of a web page this listener serves; else None. `account_store` gives the
    account service's state (called under the state lock) for the account pages."""
    path = req["path"]
    if path in DEVICE_PATHS and "device_pages" in ctx.config:
        return _device_page(ctx.config["device_pages"], path)
    if path == "/info.htm" and "information_page" in ctx.config:
        return _information_page(ctx.config["information_page"])
    if path in ACCOUNT_PAGE_PATHS and account_store is not None:
        params = dict(urllib.parse.parse_qsl(req["query"], keep_blank_values=True))
        return _account_page(account_store(), path, params)
    return None
