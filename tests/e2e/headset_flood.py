#!/usr/bin/env python3
"""A headset peer that floods the tool: valid pose frames as fast as the socket
takes them, for a minute. Reports the tool's peak memory and its longest pass
(from the pass lines of its log), and how much the peer sent.

Not part of the test suite (it takes a minute and its figures depend on the
machine); run it by hand against a build:

    python3 tests/e2e/headset_flood.py --bin build/bin --out /tmp/flood [--seconds 60]

It passes when the peak resident memory stays under --max-mb (300) and no pass
took longer than --max-pass-ms (100).
"""

import re
import socket
import struct
import sys
import threading
import time

import ctdrive

IDENTIFIER = 0x5283A76B
VERSION, POSE = 32, 33


def frame(kind, payload):
    return struct.pack("<Iii", IDENTIFIER, kind, len(payload)) + payload


def pose_record(n):
    text = ("frame %d time %.6f head_pos 0, 1.6, 0 head_rot 0, 0, 0, 1 left_hand_pos -0.2, 1.2, -0.3 "
            "left_hand_rot 0, 0, 0, 1 right_hand_pos 0.2, 1.2, -0.3 right_hand_rot 0, 0, 0, 1 "
            "raw_pos 0, 0, 0 raw_rot 0, 0, 0, 1 lht 1 lhv 1 rht 1 rhv 1") % (n, n / 1000.0)
    return frame(POSE, text.encode())


class FloodPeer:
    """Listens on a free loopback port; floods the first connection."""

    def __init__(self, seconds):
        self.seconds = seconds
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.port = self.listener.getsockname()[1]
        self.sent = 0
        self.error = None
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        try:
            connection, _ = self.listener.accept()
            connection.sendall(frame(VERSION, struct.pack("<i", 1)))
            batch = b"".join(pose_record(n) for n in range(4096))
            end = time.time() + self.seconds
            while time.time() < end:
                connection.sendall(batch)
                self.sent += len(batch)
            connection.close()
        except OSError as e:
            self.error = e


def status_kib(pid, key):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0


def main():
    parser = ctdrive.script_arguments(__doc__)
    parser.add_argument("--seconds", type=float, default=60.0)
    parser.add_argument("--max-mb", type=float, default=300.0)
    parser.add_argument("--max-pass-ms", type=float, default=100.0)
    args = parser.parse_args()

    def test(run):
        peer = FloodPeer(args.seconds)
        tool = run.start_tool(args=("--virtual-camera", "tarsa_ip=127.0.0.1", "tarsa_port=%d" % peer.port))
        pid = tool.process.pid
        start = time.time()
        rss_before = status_kib(pid, "VmRSS")
        largest_rss = rss_before
        while peer.thread.is_alive():
            tool.check_running()
            largest_rss = max(largest_rss, status_kib(pid, "VmRSS"))
            time.sleep(0.2)
        elapsed = time.time() - start
        # One more pass window, so that the last one is logged.
        time.sleep(6.0)
        tool.check_running()
        peak = status_kib(pid, "VmHWM")
        tool.log_file.flush()
        with open(tool.log_path, errors="replace") as f:
            lines = f.read()
        passes = [(float(r), float(l)) for r, l in
                  re.findall(r"CameraTool: ([0-9.]+) passes/s, longest pass ([0-9.]+) ms", lines)]
        longest = max((l for _, l in passes), default=float("nan"))
        slowest_rate = min((r for r, _ in passes), default=float("nan"))
        print("peer sent %.1f MB in %.1f s (%.1f MB/s)%s" %
              (peer.sent / 1e6, elapsed, peer.sent / 1e6 / elapsed,
               "" if peer.error is None else ", then: %s" % peer.error))
        print("tool resident: %.1f MB at the start, largest seen %.1f MB, peak (VmHWM) %.1f MB" %
              (rss_before / 1024, largest_rss / 1024, peak / 1024))
        print("pass windows: %d; longest pass %.1f ms; fewest passes/s %.1f" % (len(passes), longest, slowest_rate))
        if not passes:
            raise ctdrive.DriveError("the tool logged no pass windows")
        if peak / 1024 > args.max_mb:
            raise ctdrive.DriveError("peak memory %.1f MB above %.0f MB" % (peak / 1024, args.max_mb))
        if longest > args.max_pass_ms:
            raise ctdrive.DriveError("a pass took %.1f ms, above %.0f ms" % (longest, args.max_pass_ms))
        tool.quit_cleanly("after the flood")

    return ctdrive.run_script(args, test)


if __name__ == "__main__":
    sys.exit(main())
