#!/usr/bin/env python3
"""The whole Tarsa-mode calibration as a user does it, against the headset
service simulator (build/bin/ct_headset_service) on a simulated world:

start -> camera -> identity -> image size -> the static camera (the only
choice) -> the 10 Tarsa points (the right controller held over the virtual
one the tool draws, A pressed on the headset) -> manual page -> save to a
file through the desktop's file chooser -> chroma key -> the file loaded
again in a new run.

The tool starts from an ideal lens of its own and measures the field of view
from the first two points, so the saved profile's focal length and pose are
compared with the world's truth. Faults on the way (--fault):
  restart  the headset service killed half-way through the points and started
           again: the panel shows the link lost, no point is taken, and the
           calibration goes on once the link is back.
"""

import os
import sys
import time
import xml.etree.ElementTree as ElementTree

import ctdrive
import walk_pages
from ctdrive import DriveError, log

PAGE_DEVICE_CHOICE = 7
PAGE_EXTRINSIC_SAMPLING = 8
PAGE_MANUAL = 9
PAGE_LOADED_PROFILE = 100
PAGE_CHROMA_KEY = 200
# --back: where Back leads from each page, and the press that comes forward
# again. Tarsa mode has no board: the device choice comes after the image size.
BACK = {
    1: (0, "Calibrate Camera"),
    2: (1, "Next"),
    3: (2, "Next"),
    PAGE_DEVICE_CHOICE: (3, "Next"),
    PAGE_EXTRINSIC_SAMPLING: (PAGE_DEVICE_CHOICE, "Next"),
    PAGE_MANUAL: (PAGE_EXTRINSIC_SAMPLING, "Next"),
    PAGE_CHROMA_KEY: (PAGE_MANUAL, "Chroma Key"),
}
LINK_CONNECTED = "Headset link: connected"
LINK_LOST = "Headset link: lost, will reconnect"
CONFIRM = "Press A or Trigger to confirm the position."
NOT_TRACKED = "Controller not tracked. Move your headset to include it in the tracking volume."


def start_tool(run, service, **kwargs):
    """The tool in Tarsa mode against `service`, once its link is up."""
    tool = run.start_tool(args=["--virtual-camera"] + service.tool_args(), **kwargs)
    tool.wait_for_text(LINK_CONNECTED)
    return tool


class Flow:
    """The calibration on a ctdrive.Run, against a headset service started on it."""

    def __init__(self, run, service):
        self.run = run
        self.args = run.args
        self.display = run.display
        self.service = service
        self.tool = None

    def shot(self, name):
        if self.args.fit:
            self.tool.check_fit("tarsa " + name)
        if self.args.shots:
            self.tool.screenshot("%03ddpi_tarsa_%s" % (self.display.dpi, name))

    def back_and_forward(self):
        """--back: Back from the page shown, and forward again (ctdrive)."""
        if self.args.back:
            self.tool.back_and_forward(BACK)

    def start(self, name, extra_env=None):
        self.tool = start_tool(self.run, self.service, name=name, extra_env=extra_env)
        return self.tool

    def check_scale(self):
        state = self.tool.wait(lambda m: m.numbers("client"), "the first pass")
        scale = self.display.dpi / 96.0
        width, height = state.numbers("client")
        if abs(width - 640 * scale) > 0.01 * 640 * scale or abs(height - 360 * scale) > 0.01 * 360 * scale:
            raise DriveError("the window is %dx%d at %d DPI, not %dx%d" %
                             (width, height, self.display.dpi, 640 * scale, 360 * scale))

    def to_alignment(self):
        t = self.tool
        self.shot("start")
        t.click("Calibrate Camera")
        t.wait_for("Camera List", "combo")
        self.shot("choose_camera")
        self.back_and_forward()
        t.click("Next")
        t.wait_for_text("Camera Name")
        self.shot("camera_identity")
        self.back_and_forward()
        t.click("Next")
        t.wait_for("Camera Image Width", "input")
        self.shot("image_size")
        self.back_and_forward()
        t.click("Next")
        # Tarsa mode skips the board: the tool assumes a lens of its own.
        state = t.wait_value("page", PAGE_DEVICE_CHOICE)
        radios = [item.label for item in state.items if item.kind == "radio"]
        if radios != ["Static Camera"]:
            raise DriveError("Tarsa mode offers %s, not the static camera alone" % radios)
        self.shot("device_choice")
        self.back_and_forward()
        t.click("Next")
        t.wait_value("page", PAGE_EXTRINSIC_SAMPLING)
        self.back_and_forward()

    def hold_right_controller(self, index):
        """The right controller over the virtual one, in both worlds: the
        tool's (the camera sees it) and the headset's (its pose is sent)."""
        width, height = [int(v) for v in self.tool.widgets().numbers("image")]
        # The world's log lines may come before or after the pose's.
        out = self.tool.world("tarsa-target", index, width, height).stdout.splitlines()
        pose = next(line for line in out if line.startswith("right controller: ")).split()[2:]
        self.service.simctl("move", "right", *pose)

    def points(self):
        t = self.tool
        for index in range(10):
            t.wait(lambda m: m.text_starting("%d/10" % index), "Tarsa point %d" % index)
            self.hold_right_controller(index)
            t.wait_for_text(CONFIRM, timeout=20)
            if index == 2:
                self.shot("extrinsic_sampling")
            if index == 4 and self.args.fault == "restart":
                self.restart_service(index)
            self.service.press("right", "A")
            t.wait(lambda m: m.number("sample") > index, "the point at target %d" % index, timeout=20)
        t.wait_for_text("Project back the 3D HMD points to the camera image to see the calibration result.")
        self.shot("extrinsic_done")
        t.click("Next")
        t.wait_value("page", PAGE_MANUAL)
        t.wait_for("Horizontal FOV", "slider")
        self.shot("manual")
        self.back_and_forward()

    def restart_service(self, index):
        """The service killed and started again on its port: the panel says
        the link is lost, no point can be taken meanwhile, and the tool
        reconnects by itself."""
        t = self.tool
        log("fault: the headset service killed")
        self.service.kill()
        state = t.wait_for_text(LINK_LOST, timeout=20)
        # Nothing is known to be tracked without the link: the page no
        # longer asks for a confirmation.
        shown = t.wait(lambda m: m.find(CONFIRM, "text") is None, "%r to go" % CONFIRM, timeout=5)
        if shown.find(LINK_CONNECTED, "text") is not None or shown.find(NOT_TRACKED, "text") is None:
            raise DriveError("with the link lost the panel shows %s" % shown.texts())
        self.shot("link_lost")
        log("the panel shows %r at %r" % (LINK_LOST, state))
        time.sleep(2.0)
        if t.widgets().number("sample") != index:
            raise DriveError("a point was taken while the headset service was down")
        self.service.start()
        t.wait_for_text(LINK_CONNECTED, timeout=30)
        t.wait(lambda m: m.find(LINK_LOST, "text") is None, "%r to go" % LINK_LOST, timeout=10)
        log("the link is back")
        # The service's world starts afresh: the controller is held again.
        self.hold_right_controller(index)
        t.wait_for_text(CONFIRM, timeout=20)
        self.shot("link_back")

    def save(self, path):
        t = self.tool
        t.click("Save Camera to a File")
        t.choose_file("Save camera file", path[:-len(".xml")])
        t.wait_for_text("Succeeded to save camera parameters to a file.", timeout=60)
        self.shot("saved")
        if not os.path.exists(path):
            raise DriveError("no profile at %s" % path)
        root = ElementTree.parse(path).getroot()
        for key in ("raw_translation", "raw_rotation"):
            if root.find(key) is None:
                raise DriveError("the Tarsa profile has no %s" % key)

    def chroma_key(self):
        t = self.tool
        t.click("Chroma Key")
        t.wait_value("page", PAGE_CHROMA_KEY)
        t.wait_for("chromaKeySimilarity", "slider")
        self.shot("chroma_key")
        self.back_and_forward()

    def reload(self, path):
        t = self.start("reload")
        t.click("Load Camera file")
        t.choose_file("Open camera file", path)
        t.wait_value("page", PAGE_LOADED_PROFILE, timeout=60)
        state = t.wait(lambda m: m.text_starting("Translation.x"), "the loaded profile")
        # The camera the profile names runs again, under the controllers.
        area = state.numbers("area")
        t.wait(lambda m: walk_pages.image_area_shows_picture(t, area), "the camera's picture", timeout=30)
        self.shot("loaded_profile")
        compare_loaded_page(state, path)
        t.click("Chroma Key")
        t.wait_value("page", PAGE_CHROMA_KEY)


def compare_loaded_page(state, path):
    """The loaded-profile page shows the translation the file holds."""
    root = ElementTree.parse(path).getroot()
    translation = [float(v) for v in root.find("translation").find("data").text.split()]
    shown = {}
    for text in state.texts():
        if ":" in text:
            key, value = text.rsplit(":", 1)
            shown[key.strip()] = value.strip()
    for axis, value in zip("xyz", translation):
        got = float(shown.get("Translation." + axis, "nan"))
        if not abs(got - value) <= 0.0006:  # shown with three decimals
            raise DriveError("Translation.%s shows %s, the file holds %f" % (axis, got, value))
    log("the loaded profile shows the saved translation %s" % translation)


def test(run):
    profile = os.path.join(run.out, "profile.xml")
    if os.path.exists(profile):
        os.unlink(profile)
    flow = Flow(run, run.start_service())
    flow.start("tool")
    flow.check_scale()
    flow.to_alignment()
    flow.points()
    flow.save(profile)
    judged = flow.tool.world("check-profile", profile, check=False)
    print(judged.stdout + judged.stderr)
    flow.chroma_key()
    flow.tool.quit_cleanly()
    flow.tool.kill()
    flow.reload(profile)
    flow.tool.quit_cleanly("after the reload")
    if judged.returncode != 0:
        raise DriveError("the saved profile is off the truth (above)")


def arguments():
    """The arguments of this flow, which save_faults.py shares."""
    parser = ctdrive.script_arguments(__doc__, needs_scenario=True)
    parser.add_argument("--shots", action="store_true", help="a screenshot of every page")
    return parser


def main():
    parser = arguments()
    parser.add_argument("--fault", default="none", choices=["none", "restart"], help="a fault on the way")
    return ctdrive.run_script(parser.parse_args(), test)


if __name__ == "__main__":
    sys.exit(main())
