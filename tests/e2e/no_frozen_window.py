#!/usr/bin/env python3
"""The window keeps drawing while the tool works or waits: with the desktop's
file chooser open, and while the intrinsic calibration solves its views.

The tool logs its passes every five seconds ("longest pass N ms"); the longest
pass in each of the two spans is logged here, and judged against 100 ms only
when CT_E2E_TIMING=1 says the machine is quiet enough for wall-clock figures
to mean something. Whatever the machine, the tool must go on passing (its
log grows) while the chooser is open and while it solves, and Cancel in the
chooser must leave the start page as it was."""

import os
import re
import sys
import time

import ctdrive
import pc_flow
from ctdrive import DriveError, log

PAGE_START = 0
LONGEST_PASS_MS = 100.0
PASS_LINE = re.compile(r"longest pass ([0-9.]+) ms")


def log_size(tool):
    tool.log_file.flush()
    with open(tool.log_path, "rb") as f:
        return len(f.read())


def longest_passes(tool, since):
    """The longest pass of each five seconds the tool logged after byte `since`."""
    tool.log_file.flush()
    with open(tool.log_path, "rb") as f:
        f.seek(since)
        text = f.read().decode(errors="replace")
    return [float(m.group(1)) for m in PASS_LINE.finditer(text)]


def judge(what, passes, late):
    if not passes:
        raise DriveError("the tool logged no pass %s: its window stood still" % what)
    log("%s: %d five-second spans logged, longest pass %.1f ms" % (what, len(passes), max(passes)))
    if max(passes) >= LONGEST_PASS_MS:
        late.append("%s: %.1f ms" % (what, max(passes)))


def chooser_open(flow, late):
    """Load Camera file opens the chooser; the tool passes on meanwhile; the
    chooser's Cancel leaves the start page as it was."""
    t = flow.tool
    t.wait_value("page", PAGE_START)
    t.click("Load Camera file")
    t.wait_for_text("Please choose the camera file in the file chooser's window.")
    chooser = t.display.run("xdotool", "search", "--sync", "--onlyvisible", "--name", "Open camera file").split()[0]
    since = log_size(t)
    # The tool logs its passes every five seconds: two logs fall in this wait.
    time.sleep(11.0)
    judge("with the chooser open", longest_passes(t, since), late)
    flow.shot("chooser_open")
    t.display.run("xdotool", "windowfocus", "--sync", chooser, check=False)
    t.display.run("xdotool", "key", "Escape")
    t.wait_for("Calibrate Camera", "button", timeout=20)
    if t.widgets().number("page") != PAGE_START:
        raise DriveError("Cancel in the chooser left the start page")


def solving(flow, late):
    """The 20 guide rectangles; the solve after them, and after each view
    beyond them, runs while the window passes on."""
    flow.to_intrinsics()
    t = flow.tool
    since = log_size(t)
    flow.guide_rectangles()
    text = open(t.log_path, errors="replace").read()
    if "Calibration succeeded" not in text:
        raise DriveError("the calibration did not succeed")
    judge("while sampling and solving", longest_passes(t, since), late)


def test(run):
    flow = pc_flow.Flow(run)
    flow.start("tool")
    late = []
    chooser_open(flow, late)
    solving(flow, late)
    flow.tool.quit_cleanly()
    if late:
        log("passes of %.0f ms or longer: %s" % (LONGEST_PASS_MS, "; ".join(late)))
        if os.environ.get("CT_E2E_TIMING") == "1":
            raise DriveError("passes of %.0f ms or longer: %s" % (LONGEST_PASS_MS, "; ".join(late)))


def main():
    parser = ctdrive.script_arguments(__doc__)
    # The flow's own options, at their defaults unless given.
    pc_flow.add_flow_arguments(parser)
    return ctdrive.run_script(parser.parse_args(), test)


if __name__ == "__main__":
    sys.exit(main())
