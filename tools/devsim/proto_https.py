"""devsim's cloud services (device status, store lookup, account service) over TLS: the http
protocol's routes behind a TLS server socket. The listener names its certificate chain and key
(PEM files; relative names are found beside the scenario):

    {"listeners": [{"name": "cloud", "protocol": "https", "cert": "server.pem", "key": "server.key"}],
     "cloud": {...routes, as for http...}}

A client that does not complete the handshake (an untrusted certificate) is logged and dropped.
"""

import os
import ssl

import proto_http

TRANSPORT = "tcp"


def _context(ctx):
    with ctx.state_lock:
        key = "https-context-" + ctx.name
        context = ctx.state.get(key)
        if context is None:
            def path(name):
                return name if os.path.isabs(name) else os.path.join(ctx.base_dir, name)
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(path(ctx.listener["cert"]), path(ctx.listener["key"]))
            ctx.state[key] = context
        return context


def handle_connection(conn, peer, ctx):
    conn.settimeout(ctx.config.get("read_timeout", 10))
    try:
        tls = _context(ctx).wrap_socket(conn, server_side=True)
    except (ssl.SSLError, OSError) as e:
        ctx.log("%s TLS handshake failed: %s" % (peer, e))
        return
    try:
        proto_http.handle_connection(tls, peer, ctx)
    finally:
        # A short close_notify exchange, then the socket goes (the listener's own close does
        # not reach a wrapped socket).
        try:
            tls.settimeout(0.5)
            tls.unwrap()
        except (ssl.SSLError, OSError, ValueError):
            pass
        tls.close()
