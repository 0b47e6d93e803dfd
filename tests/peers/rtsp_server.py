#!/usr/bin/python3
"""A real RTSP peer for tests: GStreamer's RTSP server serving clip files on loopback.

Run by Debian's /usr/bin/python3 (it needs python3-gi and gir1.2-gst-rtsp-server-1.0):

  rtsp_server.py [--port N] [--user U --password P [--auth basic|digest]]
                 --mount /live/h264=h264:clip.mkv [--mount /live/h264_ulaw=h264:clip.mkv,pcmu:tone.wav] ...

Each mount serves the listed streams of one session, in order (pay0, pay1, ...):
  h264, h265, mjpeg, mpeg4  video from a Matroska file (as ffmpeg writes it)
  pcmu, pcma                audio from a WAV file of G.711 mu-law / A-law
  pcmu20                    the same mu-law in packets of 20 ms
  aac                       audio from an ADTS file (.aac)
Clips play in real time from the start for every session and end with the file.

When ready it prints "PORT <n>" on standard output. Afterwards it prints one line per request
it receives, "<METHOD> <uri>" (e.g. "TEARDOWN rtsp://127.0.0.1:4321/live/h264/"), and
"CLOSED" when a client connection closes. With --count, each session's streams report what
they sent: "EOS <path> <stream> <frames> <packets>" when a clip ends and "SENT <path> <stream>
<frames> <packets>" when the session goes (frames: RTP packets with the marker bit), and
"RTCP <path> <seconds>" for each RTCP packet a client sends (seconds of the monotonic clock). It stops on SIGTERM or SIGINT, or when its standard
input reaches end of file (so it never outlives the test that started it); stopping drops
every session at once, which is how a test stops the server mid-session.
"""

import argparse
import os
import signal
import sys
import time

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtsp", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtsp, GstRtspServer  # noqa: E402

VIDEO = {
    "h264": "matroskademux ! queue ! h264parse config-interval=-1 ! rtph264pay name=pay{n} pt=96 config-interval=-1",
    "h264_1080p": "matroskademux ! queue ! h264parse config-interval=-1 ! rtph264pay name=pay{n} pt=96 config-interval=-1",
    "h264_4k": "matroskademux ! queue ! h264parse config-interval=-1 ! rtph264pay name=pay{n} pt=96 config-interval=-1",
    "h265": "matroskademux ! queue ! h265parse config-interval=-1 ! rtph265pay name=pay{n} pt=96 config-interval=-1",
    "h265_1080p": "matroskademux ! queue ! h265parse config-interval=-1 ! rtph265pay name=pay{n} pt=96 config-interval=-1",
    "mjpeg": "matroskademux ! queue ! jpegparse ! rtpjpegpay name=pay{n}",
    "mpeg4": "matroskademux ! queue ! mpeg4videoparse config-interval=-1 ! rtpmp4vpay name=pay{n} pt=96 config-interval=-1",
}
AUDIO = {
    "pcmu": "wavparse ! queue ! rtppcmupay name=pay{n}",
    "pcma": "wavparse ! queue ! rtppcmapay name=pay{n}",
    "aac": "aacparse ! queue ! rtpmp4gpay name=pay{n} pt=97",
    # mu-law in packets of 20 ms (160 bytes), as the devices send it
    "pcmu20": "wavparse ! queue ! rtppcmupay name=pay{n} min-ptime=20000000 max-ptime=20000000 ptime-multiple=20000000",
}


def say(line):
    try:
        sys.stdout.write(line + "\n")
        sys.stdout.flush()
    except (BrokenPipeError, OSError):
        pass  # the test that reads us has gone; we end with our standard input


def launch_line(streams):
    """The factory's launch text for "kind:file,kind:file"."""
    parts = []
    for n, item in enumerate(streams.split(",")):
        kind, _, path = item.partition(":")
        if not path or not os.path.isfile(path):
            raise SystemExit("rtsp_server: no file for %r" % item)
        chain = VIDEO.get(kind) or AUDIO.get(kind)
        if chain is None:
            raise SystemExit("rtsp_server: unknown stream kind %r" % kind)
        location = path.replace("\\", "\\\\").replace('"', '\\"')
        parts.append('filesrc location="%s" ! %s' % (location, chain.format(n=n)))
    return "( " + " ".join(parts) + " )"


def watch_client(server, client):
    def report(method):
        def handler(_client, context):
            uri = context.uri.get_request_uri() if context.uri else ""
            say("%s %s" % (method, uri))
        return handler

    for signal_name, method in (
        ("options-request", "OPTIONS"),
        ("describe-request", "DESCRIBE"),
        ("setup-request", "SETUP"),
        ("play-request", "PLAY"),
        ("teardown-request", "TEARDOWN"),
        ("set-parameter-request", "SET_PARAMETER"),
        ("get-parameter-request", "GET_PARAMETER"),
    ):
        client.connect(signal_name, report(method))
    client.connect("closed", lambda _c: say("CLOSED"))


class StreamCounter:
    """Counts the RTP packets and marker bits a payloader of one session sends."""

    def __init__(self, path, stream):
        self.path, self.stream = path, stream
        self.frames = self.packets = 0
        self.reported = False

    def count(self, buffer):
        self.packets += 1
        ok, info = buffer.map(Gst.MapFlags.READ)
        if ok:
            if info.size > 1 and info.data[1] & 0x80:
                self.frames += 1
            buffer.unmap(info)

    def probe(self, _pad, info):
        kind = info.type
        if kind & Gst.PadProbeType.BUFFER_LIST:
            buffers = info.get_buffer_list()
            for i in range(buffers.length()):
                self.count(buffers.get(i))
        elif kind & Gst.PadProbeType.BUFFER:
            self.count(info.get_buffer())
        elif kind & Gst.PadProbeType.EVENT_DOWNSTREAM:
            event = info.get_event()
            if event and event.type == Gst.EventType.EOS:
                say("EOS %s %s %d %d" % (self.path, self.stream, self.frames, self.packets))
        return Gst.PadProbeReturn.OK

    def report(self):
        if not self.reported:
            self.reported = True
            say("SENT %s %s %d %d" % (self.path, self.stream, self.frames, self.packets))


def count_media(path, media):
    """Puts counters on the payloaders of a new media and RTCP watches on its sessions."""
    counters = []
    element = media.get_element()
    n = 0
    while True:
        pay = element.get_by_name("pay%d" % n)
        if pay is None:
            break
        counter = StreamCounter(path, "pay%d" % n)
        pay.get_static_pad("src").add_probe(
            Gst.PadProbeType.BUFFER | Gst.PadProbeType.BUFFER_LIST | Gst.PadProbeType.EVENT_DOWNSTREAM, counter.probe)
        counters.append(counter)
        n += 1

    def on_rtcp(*_args):
        say("RTCP %s %.3f" % (path, time.monotonic()))

    def on_prepared(prepared):
        for i in range(prepared.n_streams()):
            session = prepared.get_stream(i).get_rtpsession()
            if session is not None:
                session.connect("on-receiving-rtcp", on_rtcp)

    media.connect("prepared", on_prepared)
    media.connect("unprepared", lambda _m: [c.report() for c in counters])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=0, help="0 picks a free port")
    parser.add_argument("--user")
    parser.add_argument("--password")
    parser.add_argument("--auth", choices=("basic", "digest"), default="basic")
    parser.add_argument("--mount", action="append", default=[], help="PATH=kind:file[,kind:file...]")
    parser.add_argument("--count", action="store_true", help="report frames sent and RTCP received")
    args = parser.parse_args()
    if not args.mount:
        parser.error("at least one --mount is needed")

    Gst.init(None)
    server = GstRtspServer.RTSPServer()
    server.set_address("127.0.0.1")
    server.set_service(str(args.port))

    permissions = None
    if args.user is not None:
        token = GstRtspServer.RTSPToken()
        token.set_string("media.factory.role", "viewer")
        auth = GstRtspServer.RTSPAuth()
        if args.auth == "digest":
            auth.set_supported_methods(GstRtsp.RTSPAuthMethod.DIGEST)
            auth.add_digest(args.user, args.password or "", token)
        else:
            auth.set_supported_methods(GstRtsp.RTSPAuthMethod.BASIC)
            auth.add_basic(GstRtspServer.RTSPAuth.make_basic(args.user, args.password or ""), token)
        server.set_auth(auth)
        permissions = GstRtspServer.RTSPPermissions()
        permissions.add_role_from_structure(
            Gst.Structure.from_string(
                "viewer, media.factory.access=(boolean)true, media.factory.construct=(boolean)true")[0])

    mounts = server.get_mount_points()
    for mount in args.mount:
        path, _, streams = mount.partition("=")
        if not path.startswith("/") or not streams:
            parser.error("bad --mount %r" % mount)
        factory = GstRtspServer.RTSPMediaFactory()
        factory.set_launch(launch_line(streams))
        factory.set_shared(False)
        if permissions is not None:
            factory.set_permissions(permissions)
        if args.count:
            factory.connect("media-configure", lambda _f, media, p=path: count_media(p, media))
        mounts.add_factory(path, factory)

    server.connect("client-connected", watch_client)
    if server.attach(None) == 0:
        raise SystemExit("rtsp_server: cannot listen on port %d" % args.port)

    loop = GLib.MainLoop()
    for signum in (signal.SIGTERM, signal.SIGINT):
        GLib.unix_signal_add(GLib.PRIORITY_HIGH, signum, lambda: (loop.quit(), False)[1])

    def on_stdin(fd, _condition):
        try:
            if os.read(fd, 4096):
                return True
        except OSError:
            pass
        loop.quit()  # the test that started us has gone
        return False

    GLib.io_add_watch(sys.stdin.fileno(), GLib.PRIORITY_DEFAULT, GLib.IO_IN | GLib.IO_HUP | GLib.IO_ERR, on_stdin)
    say("PORT %d" % server.get_bound_port())
    loop.run()


if __name__ == "__main__":
    main()
