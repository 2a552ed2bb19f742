#!/usr/bin/env python3
"""Cancel in the file chooser from every page that opens one, as far as a PC
calibration goes without saving: the start page (Load Camera file), the
intrinsic results (Export... and Save session...), the manual page and the
chroma key page (Save Camera to a File and Export...). After each Cancel the
tool must be back on the page it came from, with the same controls, no file
written anywhere in the run's folders and no result or error reported.

By default the chooser is the desktop's (zenity, a window of its own, closed
with Escape as a user does); with --builtin no chooser program can be found
and the chooser is the tool's own page, left with its Cancel button."""

import os
import sys
import time

import ctdrive
import pc_flow
from ctdrive import DriveError, log

# What a page says once something has been saved, exported or refused.
REPORTS = ("Succeeded to save", "Failed to save", "Exported ", "Could not", "Saving the session", "Saved the session")
# The run's own output, which changes whatever the tool does, and the desktop
# chooser's list of recent files (kept in the data folder by the chooser itself).
OWN_OUTPUT = (".log", ".widgets", ".widgets.tmp", ".png", "recently-used.xbel")


# Where the tool keeps each calibration session of its own accord, written
# while the results page shows (a saved session is copied elsewhere).
KEPT_SESSIONS = os.path.join("camera_tool", "sessions") + os.sep


def files_under(folder):
    found = set()
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.relpath(os.path.join(root, name), folder)
            if not name.endswith(OWN_OUTPUT) and KEPT_SESSIONS not in path:
                found.add(path)
    return found


def controls(state):
    return sorted((item.kind, item.label) for item in state.items if item.kind in ctdrive.Tool.CONTROL_KINDS)


class Canceller:
    def __init__(self, flow, builtin):
        self.flow = flow
        self.builtin = builtin
        self.cancelled = []

    def cancel(self, where, opener, title):
        """Clicks `opener`, which opens the chooser called `title`, and
        cancels it; the page must come back as it was."""
        t = self.flow.tool
        # The page as drawn once it shows the opener (the pass that changes
        # the page still lists the last page's controls), and has settled.
        t.settled(t.wait_for(opener))
        before = t.widgets()
        files = files_under(self.flow.out)
        page = before.number("page")
        t.click(opener)
        if self.builtin:
            t.wait_for("File name", "input")
            self.flow.shot("chooser_%d_%s" % (page, opener.strip(".").replace(" ", "_").lower()))
            t.click("Cancel")
        else:
            chooser = t.display.run("xdotool", "search", "--sync", "--onlyvisible", "--name", title,
                                    timeout=60).split()[0]
            time.sleep(1.0)  # the chooser takes keys once it has drawn
            t.display.run("xdotool", "windowfocus", "--sync", chooser, check=False)
            t.display.run("xdotool", "key", "Escape")
            deadline = time.time() + 20
            while chooser in t.display.run("xdotool", "search", "--onlyvisible", "--name", title,
                                           check=False).split():
                if time.time() > deadline:
                    raise DriveError("the chooser %r stays open after Escape" % title)
                time.sleep(0.2)
        wanted = controls(before)
        try:
            state = t.wait(lambda m: m.number("page") == page and controls(m) == wanted,
                           "page %d with its controls back after Cancel in %r on %s" % (page, title, where),
                           timeout=20)
        except DriveError:
            now = t.widgets()
            raise DriveError("after Cancel in %r on %s: page %d (was %d); controls gone %s, new %s" % (
                title, where, now.number("page"), page, sorted(set(wanted) - set(controls(now))),
                sorted(set(controls(now)) - set(wanted))))
        reported = [text for text in state.texts() if text.startswith(REPORTS)]
        if reported:
            raise DriveError("after Cancel on %s the page reports %s" % (where, reported))
        written = files_under(self.flow.out) - files
        if written:
            raise DriveError("after Cancel on %s files were written: %s" % (where, sorted(written)))
        log("Cancel in %r on %s: back on page %d as it was" % (title, where, page))
        self.cancelled.append(where + ": " + opener)


def open_export(t):
    """The export window, opened unless it is open."""
    if t.widgets().find("Export to a File", "button") is None:
        t.click("Export...")
        t.wait_for("Export to a File")


def test(run):
    args = run.args
    flow = pc_flow.Flow(run)
    if args.builtin:
        # Neither zenity nor kdialog can be found: the tool's own chooser.
        flow.extra_env["PATH"] = "/nonexistent"
    t = flow.start("tool")
    c = Canceller(flow, args.builtin)
    c.cancel("the start page", "Load Camera file", "Open camera file")
    t.wait_for("Calibrate Camera")
    flow.to_intrinsics()
    flow.guide_rectangles()
    open_export(t)
    c.cancel("the intrinsic results", "Export to a File", "Export calibration")
    c.cancel("the intrinsic results", "Save session...", "Export calibration")
    flow.alignment("static")
    c.cancel("the manual page", "Save Camera to a File", "Save camera file")
    open_export(t)
    c.cancel("the manual page", "Export to a File", "Export calibration")
    flow.chroma_key()
    c.cancel("the chroma key page", "Save Camera to a File", "Save camera file")
    open_export(t)
    c.cancel("the chroma key page", "Export to a File", "Export calibration")
    t.quit_cleanly()
    log("cancelled %d choosers: %s" % (len(c.cancelled), "; ".join(c.cancelled)))


def main():
    parser = ctdrive.script_arguments(__doc__)
    parser.add_argument("--builtin", action="store_true", help="no chooser program on PATH: the tool's own chooser")
    # The flow's own options, at their defaults unless given.
    pc_flow.add_flow_arguments(parser)
    return ctdrive.run_script(parser.parse_args(), test)


if __name__ == "__main__":
    sys.exit(main())
