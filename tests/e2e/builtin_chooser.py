#!/usr/bin/env python3
"""With neither zenity nor kdialog on PATH the tool's own chooser opens as a
page of the panel: Cancel goes back to the start page as it was, a name
typed into it is taken, and a file that is no profile is named on the page
as one that could not be opened, with its reason."""

import argparse
import os
import sys

import ctdrive
from ctdrive import DriveError, Display, Tool, log


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    out = os.path.abspath(args.out)
    os.makedirs(out, exist_ok=True)
    broken = os.path.join(out, "broken.xml")
    with open(broken, "w") as f:
        f.write('<?xml version="1.0"?>\n<opencv_storage><camera_matrix>1 2')
    display = Display(96)
    tool = None
    try:
        # No chooser program can be found.
        tool = Tool(display, args.bin, out, extra_env={"PATH": "/nonexistent"})
        tool.click("Load Camera file")
        tool.wait_for("File name", "input")
        tool.click("Cancel")
        tool.wait_for("Calibrate Camera")
        if tool.widgets().number("page") != 0:
            raise DriveError("Cancel in the chooser left the start page")
        tool.click("Load Camera file")
        tool.type_into("File name", broken)
        tool.wait_for_text("Could not open the camera file.", timeout=60)
        tool.wait_for_text("%s is not a camera profile, or it is damaged." % broken, timeout=5)
        reason = tool.widgets().text_starting("Reason: ")
        if not reason:
            raise DriveError("the page gives no reason")
        log("the built-in chooser took the name; the page names the file and says: %s" % reason)
        code = tool.quit()
        if code != 0:
            raise DriveError("exit code %d" % code)
        print("PASS")
        return 0
    except DriveError as e:
        return ctdrive.report_failure(e, tool)
    finally:
        if tool is not None:
            tool.kill()
        display.close()


if __name__ == "__main__":
    sys.exit(main())
