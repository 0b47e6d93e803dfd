"""The live stream of a per-channel recorder: the frames of several channels, each its own
elementary stream, sent in turn on one RTP stream (one SSRC, one sequence) of the session,
each packet's status block naming its channel (the stream-info item's "sub" byte), as such a
recorder answers a session whose "video_ch" parameter lists several channels.

A script step's "stream" section takes this form when it holds "channels":

  {"fps": 25, "frames": 0, "realtime": true, "mtu": 1400, "ssrc": 305419896, "channel": 0,
   "channels": [{"file": "ch1.h264", "extension": {"on": "all", "items": [ITEM, ...]}},
                ...]}

Each channel entry is a stream section of rtp_stream.py (its keys over the outer ones); its
items should hold a "stream_info" with "sub" set to the channel's number. "frames" counts rounds
(one frame of every channel); 0 sends the longest channel's file once. Channel entries with
"skip": true are left out of the rounds (a channel the device has lost).
"""

import struct
import time

import rtp_stream


class ChannelStreamer:
    """Sends one frame of every channel per frame period until told to stop."""

    def __init__(self, config, send, stop, base_dir=""):
        self.config = config
        self.send = send
        self.stop = stop
        outer = {key: value for key, value in config.items() if key != "channels"}
        self.channels = []
        for entry in config.get("channels", []):
            if entry.get("skip"):
                continue
            merged = dict(outer)
            merged.update(entry)
            self.channels.append(rtp_stream.Streamer(merged, send, stop, base_dir))
        self.sent_frames = 0

    def run(self):
        config = self.config
        fps = float(config.get("fps", 25))
        interleave = config.get("channel", 0)
        total = config.get("frames", 0) or max((len(c.frames) for c in self.channels), default=0)
        realtime = config.get("realtime", True)
        start = time.monotonic()
        seq = config.get("first_seq", 1)
        for number in range(total):
            if self.stop.is_set():
                return
            if realtime:
                delay = start + number / fps - time.monotonic()
                if delay > 0 and self.stop.wait(delay):
                    return
            timestamp = int(number * 90000 / fps)
            data = bytearray()
            for channel in self.channels:
                if not channel.frames:
                    continue
                units = channel.frames[number % len(channel.frames)]
                mtu = channel.config.get("mtu", 1400)
                if channel.mpeg4:
                    payloads = [units[i:i + mtu] for i in range(0, len(units), mtu)]
                else:
                    payloads = rtp_stream.packetise(units, mtu)
                for k, payload in enumerate(payloads):
                    packet = rtp_stream.rtp_packet(payload, seq, timestamp, k == len(payloads) - 1, channel.config,
                                                   number)
                    data += struct.pack(">cBH", b"$", interleave, len(packet)) + packet
                    seq += 1
                self.sent_frames += 1
            try:
                self.send(bytes(data))
            except OSError:
                return


def streamer_for(config, send, stop, base_dir=""):
    """The streamer of a script step's "stream" section: per-channel when it lists channels."""
    if "channels" in config:
        return ChannelStreamer(config, send, stop, base_dir)
    return rtp_stream.Streamer(config, send, stop, base_dir)
