#!/usr/bin/env python3
"""The camera's latency measured by the tool, as a user measures it:

a profile of the camera is loaded (the page of a loaded profile is where its
latency can be measured again), the user waves the right controller in front
of the camera (a scripted motion through the world's control socket) and
presses "Measure latency". The latency the tool finds must be the latency the
camera's frames had while it measured, within 3 ms, found in at most 15 s of
motion. That figure comes from the world, which logs when each frame was
exposed and when it landed (the control socket's "frames" command): on a busy
machine it may stray from the scenario's latency, which the run reports; then the
controller overlay, drawn with that latency, must sit within 2 px of the
controller the camera drew in each frame.

The overlay's place is the one the tool publishes in its widget map (the
controller's centre projected through the calibrated camera, with the arrival
of the frame it was drawn over); ct_e2e_world asks the world where the
controller was one true latency before that arrival and where the camera's
lens put it.

With --tarsa the same in Tarsa mode: the controller's poses come from the
headset service (ct_headset_service) on a world of its own, while the tool's
virtual camera images the tool's world. Both worlds are given one start time
of the motion on the monotonic clock, so the controller moves in step in
both. Tarsa mode draws the overlay from the headset's newest poses, not
delayed by the latency, so the overlay is not judged there.
"""

import os
import re
import sys
import time

import ctdrive
import tarsa_flow
from ctdrive import DriveError, log

PAGE_LOADED_PROFILE = 100
MOTION = ("right", 0.25, 0.12, 0.05, 1.7)  # amplitudes (m) and period (s) of the wave
MAX_MOTION_SECONDS = 15.0
LATENCY_TOLERANCE_MS = 3.0
OVERLAY_TOLERANCE_PX = 2.0
OVERLAY_FRAMES = 40


def scenario_number(scenario, key):
    with open(scenario) as f:
        match = re.search(r"^\s*%s:\s*([0-9.]+)" % key, f.read(), re.M)
    if not match:
        raise DriveError("%s gives no %s" % (scenario, key))
    return float(match.group(1))


class LatencyFlow:
    def __init__(self, run):
        self.run = run
        self.args = run.args
        self.nominal = scenario_number(self.args.scenario, "latency_ms")
        # The profile is of the camera at its own size, as a calibration of it saves it.
        self.size = (int(scenario_number(self.args.scenario, "width")),
                     int(scenario_number(self.args.scenario, "height")))
        self.service = run.start_service() if self.args.tarsa else None
        self.tool = None

    def load_profile(self):
        if self.service is not None:
            t = self.tool = tarsa_flow.start_tool(self.run, self.service)
        else:
            t = self.tool = self.run.start_tool()
        width, height = self.size
        profile = os.path.join(self.run.out, "camera.xml")
        t.world("write-profile", profile, width, height, *(["tarsa"] if self.service is not None else []))
        t.click("Load Camera file")
        t.choose_file("Open camera file", profile)
        t.wait_value("page", PAGE_LOADED_PROFILE, timeout=60)
        t.wait_for("Measure latency")
        log("profile loaded: the latency is %s ms before measuring" % t.widgets().values.get("latency"))

    def start_motion(self):
        """Waves the right controller in every world that holds it, from one
        moment on the monotonic clock (the clock the worlds keep time on)."""
        words = MOTION + ("%.6f" % time.monotonic(),)
        reply = self.tool.simctl("motion", *words)
        if reply != "ok":
            raise DriveError("motion: %s" % reply)
        if self.service is not None:
            self.service.simctl("motion", *words)

    def actual_latency(self, since, until):
        """The latency the camera's frames had from `since` to `until`
        (monotonic seconds): their mean, and the shortest and longest."""
        reply = self.tool.simctl("frames", "%.6f" % since, "%.6f" % until).split()
        if len(reply) != 5 or reply[0] != "ok" or int(reply[1]) == 0:
            raise DriveError("the world logged no frames: %s" % " ".join(reply))
        mean, shortest, longest = (float(v) for v in reply[2:])
        log("the frames' actual latency: %.2f ms over %s frames (%.2f to %.2f ms); nominal %.0f ms, strayed %+.2f ms" %
            (mean, reply[1], shortest, longest, self.nominal, mean - self.nominal))
        return mean

    def measure(self):
        t = self.tool
        start = time.time()
        since = time.monotonic()
        self.start_motion()
        time.sleep(1.0)  # the user starts waving, then reaches for the button
        t.click("Measure latency")
        t.wait_for("Finish measuring", timeout=10)
        state = t.wait(lambda m: m.find("Measure latency") is not None, "the measurement to end",
                       timeout=MAX_MOTION_SECONDS + 10)
        seconds = time.time() - start
        actual = self.actual_latency(since, time.monotonic())
        in_use, measured, latency_ms, uncertainty = (state.numbers("latency") + [0, 0, 0, 0])[:4]
        message = next((x for x in state.texts() if "ms" in x and x.startswith(("Latency", "Camera latency"))),
                       None)
        log("measured %.2f +/- %.2f ms (actual %.2f ms) after %.1f s of motion; latency in use %d ms; panel: %s" %
            (latency_ms, uncertainty, actual, seconds, in_use, message or state.texts()[-6:]))
        if not measured:
            raise DriveError("no latency was measured; the panel shows %s" % state.texts()[-6:])
        if abs(latency_ms - actual) > LATENCY_TOLERANCE_MS:
            raise DriveError("measured %.2f ms, the camera's frames were %.2f ms late" % (latency_ms, actual))
        if round(latency_ms) != in_use:
            raise DriveError("the tool uses %d ms after measuring %.2f ms" % (in_use, latency_ms))
        if seconds > MAX_MOTION_SECONDS:
            raise DriveError("the measurement took %.1f s of motion" % seconds)
        return latency_ms

    def check_overlay(self):
        """Collects the overlay over distinct frames and lets the world judge it."""
        t = self.tool
        width, height = [int(v) for v in t.widgets().numbers("image")]
        frames = {}
        deadline = time.time() + 30
        while len(frames) < OVERLAY_FRAMES and time.time() < deadline:
            values = t.widgets().numbers("right_overlay")
            if len(values) == 3:
                frames[values[0]] = values
            time.sleep(0.02)
        if len(frames) < OVERLAY_FRAMES // 2:
            raise DriveError("the overlay was published over %d frames only" % len(frames))
        lines = "".join("%.6f %.3f %.3f\n" % tuple(v) for v in frames.values())
        judged = ctdrive.subprocess.run(
            [os.path.join(t.bin_dir, "ct_e2e_world"), "check-overlay", str(width), str(height),
             str(OVERLAY_TOLERANCE_PX)], input=lines, env=t.env, capture_output=True, text=True, timeout=60)
        print(judged.stdout + judged.stderr)
        # Taken only now: grabbing the screen stalls the tool's loop for a few
        # hundred milliseconds, and with it the tracking samples it takes.
        t.screenshot("overlay_%dms" % self.nominal)
        if judged.returncode != 0:
            raise DriveError("the overlay is off the controller the camera drew (above)")


def test(run):
    flow = LatencyFlow(run)
    flow.load_profile()
    flow.measure()
    if flow.service is None:
        flow.check_overlay()
    else:
        flow.tool.screenshot("tarsa_measured_%dms" % flow.nominal)
    flow.tool.quit_cleanly()


def main():
    parser = ctdrive.script_arguments(__doc__, needs_scenario=True)
    parser.add_argument("--tarsa", action="store_true", help="Tarsa mode, against the headset service")
    return ctdrive.run_script(parser.parse_args(), test)


if __name__ == "__main__":
    sys.exit(main())
