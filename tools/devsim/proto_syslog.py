"""A recorder's system log (Log.cgi) and disk descriptions (NVR.cgi).
"""


def device_reply(ctx, peer, req, authorised):
    """The RESPONSE of a request this module serves; else None."""
    return None
