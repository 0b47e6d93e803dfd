"""The face and plate camera's changing side (see proto_facedb.py): edits, deletes, uploads,
captures and their polls on Face.cgi and LPR.cgi, and Config.cgi "action=set".
"""


def device_reply(ctx, peer, req, authorised):
    """The RESPONSE of a request this module serves; else None."""
    return None
