#!/usr/bin/env python3
"""The first pages on the default world: start, camera choice, identity and
image size; the camera's picture must then show in the image area, and
Control+Escape must end the tool with 0. Widgets are found by their labels."""

import argparse
import subprocess
import sys

import ctdrive
from ctdrive import DriveError, Display, Tool, log

PAGE_CAMERA_SETTINGS = 4


def image_area_shows_picture(tool, area):
    """The image area holds the camera's picture, not the empty background."""
    shot = tool.screenshot("camera")
    x, y, w, h = [int(v) for v in area]
    crop = "%dx%d+%d+%d" % (w, h // 2, x, y + h // 4)
    stats = subprocess.run(["convert", shot, "-crop", crop, "+repage", "-colorspace", "Gray", "-format",
                            "%[fx:mean] %[fx:standard_deviation]", "info:"],
                           capture_output=True, text=True).stdout.split()
    log("image area %s: mean and deviation %s" % (crop, stats))
    return len(stats) == 2 and float(stats[0]) < 0.97 and float(stats[1]) > 0.02


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--dpi", type=int, default=96)
    args = parser.parse_args()
    missing = ctdrive.tools_available()
    if missing:
        print("missing programs: %s" % missing)
        return 1
    display = Display(args.dpi)
    tool = None
    try:
        tool = Tool(display, args.bin, args.out)
        tool.click("Calibrate Camera")
        tool.wait_for("Camera List", "combo")
        tool.click("Next")
        tool.wait_for_text("Camera Name")
        tool.click("Next")
        tool.wait_for("Camera Image Width", "input")
        tool.click("Next")
        state = tool.wait_value("page", PAGE_CAMERA_SETTINGS)
        area = state.numbers("area")
        if len(area) != 4 or area[2] < 320:
            raise DriveError("no image area beside the panel: %s" % area)
        tool.wait(lambda m: image_area_shows_picture(tool, area), "the camera's picture", timeout=30)
        code = tool.quit()
        if code != 0:
            raise DriveError("exit code %d" % code)
        print("PASS")
        return 0
    except DriveError as e:
        print("FAIL: %s" % e)
        if tool is not None:
            print(tool.log_tail())
        return 1
    finally:
        if tool is not None:
            tool.kill()
        display.close()


if __name__ == "__main__":
    sys.exit(main())
