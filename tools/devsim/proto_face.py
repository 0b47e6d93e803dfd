"""The face and plate camera's reading side (see proto_facedb.py): Config.cgi "action=get", the
Face.cgi and LPR.cgi lists and event-log pages, the clock (Time.cgi) and the photos.
"""


def device_reply(ctx, peer, req, authorised):
    """The RESPONSE of a request this module serves; else None."""
    return None
