"""The port-mapping status of a simulated device of the discovery protocol (legacy code 27).

After its network settings change, a device maps its port on the router and reports how far it
got: "still in progress" (-84) until it is done. A device of proto_discovery's list takes

  port_mapping    {"pending": N, "result": R, "port": P, "text": "..."}

and answers the first N code-27 requests for its MAC with -84 and every later one with R
(default 1: mapped), the mapped port P (default the device's port) and the status text
(default "Done"); "pending": -1 never finishes. The count is kept per listener and MAC for the
simulator's life. Without the key, proto_discovery's scripted "legacy" replies answer code 27."""

IN_PROGRESS = -84


def answer(dev, ctx, send):
    """Answers one code-27 request for `dev` through send(result, port, text)."""
    mapping = dev["port_mapping"]
    key = ("port_mapping", ctx.name, dev["mac"])
    with ctx.state_lock:
        asked = ctx.state.get(key, 0)
        ctx.state[key] = asked + 1
    pending = mapping.get("pending", 0)
    if pending < 0 or asked < pending:
        send(IN_PROGRESS, 0, "Mapping")
    else:
        send(mapping.get("result", 1), mapping.get("port", dev.get("port", 80)), mapping.get("text", "Done"))
