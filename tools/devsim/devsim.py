#!/usr/bin/env python3
"""Simulated device on loopback. See README.md.

  devsim.py --scenario FILE [--port N] [--capture DIR] [--ready-file FILE] [--log FILE]
            [--max-seconds N] [--exit-with-parent]
"""

import argparse
import os
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import devsim_core  # noqa: E402


def main(argv=None):
    ap = argparse.ArgumentParser(description="simulated device")
    ap.add_argument("--scenario", help="scenario file (JSON)")
    ap.add_argument("--host", default="127.0.0.1")
    ap.add_argument("--port", type=int, default=0, help="port of the default http listener (0: any free port)")
    ap.add_argument("--capture", help="folder for the captured requests")
    ap.add_argument("--ready-file", help="written with '<listener> <port>' lines once listening")
    ap.add_argument("--log", help="log file (default: standard error)")
    ap.add_argument("--max-seconds", type=float, default=0, help="stop after this long (0: never)")
    ap.add_argument("--exit-with-parent", action="store_true", help="stop when the starting process goes")
    args = ap.parse_args(argv)

    scenario, base = devsim_core.load_scenario(args.scenario)
    log = open(args.log, "a", encoding="utf-8") if args.log else None
    sim = devsim_core.Simulator(scenario, base, args.capture, args.host, log)
    sim.start(args.port)

    stop = []
    signal.signal(signal.SIGTERM, lambda *_: stop.append(1))
    signal.signal(signal.SIGINT, lambda *_: stop.append(1))
    parent = os.getppid()
    sim.write_ready(args.ready_file)
    started = time.monotonic()
    try:
        while not stop:
            time.sleep(0.1)
            if args.exit_with_parent and os.getppid() != parent:  # the test that started us is gone
                break
            if args.max_seconds and time.monotonic() - started > args.max_seconds:
                break
    finally:
        sim.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
