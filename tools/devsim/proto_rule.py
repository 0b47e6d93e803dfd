"""A device's scenario rules (Rule.cgi) and its e-mail address book (Config.cgi
"Account.EmailAddr.*"), stateful: the changes it receives are applied.

An http or device listener whose section has "rules": {...} is such a device (schema: below,
filled in with the module).
"""

import proto_http


def device_reply(ctx, peer, req, authorised):
    """The RESPONSE of a rule or address-book request when the listener keeps rules; else None."""
    section = ctx.config.get("rules")
    if section is None:
        return None
    return None
