#!/usr/bin/env python3
"""Plays the simulated world's head and hand controllers to Monado's remote
driver, so that an OpenXR program running on Monado tracks what the world's
camera images.

    xr_bridge.py --world SOCKET --port PORT [--rate HZ] [--min-press S]

Each tick it reads the head, left and right controllers from the world's
control socket ("read", the input read that also sees a press come and go
between two reads) and sends one packet to the remote driver on TCP
127.0.0.1:PORT. Both sides keep right-handed, +y-up tracking spaces in metres
with devices looking along their own -z (the remote driver's poses are STAGE
poses, the head's is the VIEW space's), so poses pass unchanged.

Either side may come and go: the world appears when the tool opens its
camera, and the runtime lives and dies with the OpenXR program that loaded
it. The bridge keeps trying both; it ends on SIGTERM or SIGINT and prints
how many packets it sent at what rate.
"""

import argparse
import signal
import socket
import struct
import sys
import time

# struct r_remote_data of Monado 24.0.0 (src/xrt/drivers/remote/r_interface.h),
# little-endian x86-64 layout: every member is 4-byte aligned and the bools are
# padded by hand to a multiple of 4, so the packed form below has no gaps.
HEADER = b"mndrmt3\0"
POSE = "7f"  # xrt_pose: quaternion x y z w, position x y z
VIEW = "4f" + POSE + "I"  # xrt_fov (left, right, up, down), pose, padding
HEAD = VIEW + VIEW + POSE + "?3x"  # views[2], center, per_view_data_valid + padding
CONTROLLER = (POSE + "3f3f"  # pose, linear and angular velocity
              + "5f"  # hand_curl
              + "fff2ff2f"  # trigger, squeeze, squeeze force, thumbstick, trackpad force, trackpad
              + "13?3x")  # hand_tracking_active, active, 11 buttons, padding
PACKET = struct.Struct("<8s" + HEAD + CONTROLLER + CONTROLLER)
assert PACKET.size == 376, PACKET.size

# The world's button bits (sim/world/world_state.h) and the Index controller's
# buttons the remote driver has: A and B on the right, X and Y on the left.
WORLD_BUTTONS = {"right": {0x1: "a", 0x2: "b"}, "left": {0x100: "a", 0x200: "b"}}
IDENTITY = (0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0)


class DeviceState:
    def __init__(self, pose=IDENTITY, connected=False, tracked=False, buttons=0):
        self.pose, self.connected, self.tracked, self.buttons = pose, connected, tracked, buttons


def parse_device(reply):
    """A reply "ok qx qy qz qw px py pz connected tracked buttons"."""
    words = reply.split()
    if len(words) != 11 or words[0] != "ok":
        raise ValueError("unexpected reply %r" % reply)
    return DeviceState(tuple(float(w) for w in words[1:8]), words[8] == "1", words[9] == "1", int(words[10]))


class World:
    """A persistent connection to the world's control socket."""

    def __init__(self, path):
        self.path = path
        self.sock = None
        self.pending = b""

    def read(self, device):
        """The device as an input read sees it; None while the world cannot be reached."""
        try:
            if self.sock is None:
                self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                self.sock.settimeout(2.0)
                self.sock.connect(self.path)
            self.sock.sendall(("read %s\n" % device).encode())
            while b"\n" not in self.pending:
                chunk = self.sock.recv(4096)
                if not chunk:
                    raise OSError("the world closed the connection")
                self.pending += chunk
            line, self.pending = self.pending.split(b"\n", 1)
            return parse_device(line.decode())
        except (OSError, ValueError):
            self.close()
            return None

    def close(self):
        if self.sock is not None:
            self.sock.close()
        self.sock, self.pending = None, b""


class Runtime:
    """The connection to the remote driver; reconnects when it is gone."""

    def __init__(self, port):
        self.port = port
        self.sock = None
        self.connections = 0

    def send(self, packet):
        try:
            if self.sock is None:
                self.sock = socket.create_connection(("127.0.0.1", self.port), timeout=0.5)
                self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                # The driver greets with its reset and current states, which are
                # of no use here; they are drained as they come.
                self.sock.setblocking(False)
                self.connections += 1
                log("connected to the remote driver on port %d" % self.port)
            self.drain()
            self.sock.setblocking(True)
            self.sock.settimeout(0.5)
            self.sock.sendall(packet)
            self.sock.setblocking(False)
            return True
        except OSError:
            if self.sock is not None:
                log("lost the remote driver")
                self.sock.close()
            self.sock = None
            return False

    def drain(self):
        try:
            while True:
                data = self.sock.recv(4096)
                if not data:
                    raise OSError("closed")
        except BlockingIOError:
            pass


class Presses:
    """Holds a press for at least `minimum` seconds: the world's presses are
    instantaneous, and a runtime samples the button only when the program
    syncs its actions, once a pass; a deliberate press by a finger spans
    several passes even of a tool slowed down by a busy machine."""

    def __init__(self, minimum):
        self.minimum = minimum
        self.since = {}  # (device, button) -> when it went down

    def down(self, device, button, seen, now):
        key = (device, button)
        if seen:
            self.since.setdefault(key, now)
            return True
        started = self.since.get(key)
        if started is not None and now - started < self.minimum:
            return True
        self.since.pop(key, None)
        return False


def controller_fields(name, state, presses, now):
    active = state.connected and state.tracked
    held = {"a": False, "b": False}
    for bit, button in WORLD_BUTTONS[name].items():
        held[button] = presses.down(name, button, bool(state.buttons & bit), now)
    return (list(state.pose) + [0.0] * 6  # no velocities: the runtime predicts nothing
            + [0.0] * 5 + [0.0] * 8  # no hand curl, no analogue inputs
            + [False, active,  # hand tracking, active
               False, False,  # system click, touch
               held["a"], held["a"], held["b"], held["b"],  # a click, touch; b click, touch
               False, False, False, False, False])  # trigger, thumbstick click/touch, trackpad


def make_packet(head, left, right, presses, now):
    # Without per-view data the runtime derives the eyes from the centre itself.
    no_view = [0.0] * 4 + list(IDENTITY) + [0]
    fields = [HEADER] + no_view + no_view + list(head.pose) + [False]
    fields += controller_fields("left", left, presses, now)
    fields += controller_fields("right", right, presses, now)
    return PACKET.pack(*fields)


def log(text):
    print(time.strftime("%H:%M:%S"), "xr_bridge:", text, flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--world", required=True, help="the world's control socket")
    parser.add_argument("--port", type=int, required=True, help="the remote driver's port on 127.0.0.1")
    parser.add_argument("--rate", type=float, default=160.0,
                        help="packets a second (aimed above 100: a busy machine wakes the bridge late)")
    parser.add_argument("--min-press", type=float, default=0.6, help="shortest press passed on, seconds")
    args = parser.parse_args()

    stopping = []
    for sig in (signal.SIGTERM, signal.SIGINT):
        signal.signal(sig, lambda *_: stopping.append(True))
    world, runtime, presses = World(args.world), Runtime(args.port), Presses(args.min_press)
    period = 1.0 / args.rate
    started = next_tick = time.monotonic()
    sent, connected, longest_gap, last_sent = 0, 0.0, 0.0, None
    log("world %s -> remote driver 127.0.0.1:%d at %.0f Hz" % (args.world, args.port, args.rate))
    while not stopping:
        now = time.monotonic()
        states = [world.read(d) for d in ("head", "left", "right")]
        if all(s is not None for s in states) and runtime.send(make_packet(*states, presses, now)):
            # The rate counts the time both sides were there: a gap of a
            # second or more is one of them gone (a tool restarting).
            if last_sent is not None and now - last_sent < 1.0:
                longest_gap = max(longest_gap, now - last_sent)
                connected += now - last_sent
                sent += 1
            last_sent = now
        next_tick += period
        delay = next_tick - time.monotonic()
        if delay > 0:
            time.sleep(delay)
        else:
            next_tick = time.monotonic()  # behind: no burst to catch up
    log("sent %d packets in %.1f s with both sides there (%.1f a second; longest gap %.1f ms); "
        "%.1f s in all, %d connection(s) to the runtime" %
        (sent, connected, sent / connected if connected > 0 else 0.0, longest_gap * 1000.0,
         time.monotonic() - started, runtime.connections))
    return 0


if __name__ == "__main__":
    sys.exit(main())
