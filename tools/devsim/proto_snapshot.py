"""(placeholder) answered by device_reply; None lets the next handler answer."""


def device_reply(ctx, peer, req, authorised):
    return None
