"""devsim's RTSP listener: the scripted responder of rtsp_responder.py (with RTP streaming,
rtp_stream.py). The listener's scenario section is the script."""

import rtsp_responder

TRANSPORT = "tcp"


def handle_connection(conn, peer, ctx):
    rtsp_responder.handle_connection(conn, peer, ctx)
