#!/usr/bin/env python3
"""The whole PC-mode calibration as a user does it, on a simulated world:

start -> camera -> identity -> image size -> the 20 guide rectangles (the
board shown so that it fills each rectangle) -> the views the tool asks for
beyond them, while it asks (the board held on the outline it draws) ->
results -> the camera's
mount -> the 10 alignment targets (the headset put on each target, A pressed)
-> manual page -> save to the runtime and, through the desktop's file chooser,
to a file -> chroma key -> the file loaded again in a new run.

With --export the manual page's "Export..." writes the calibration in every
format, each to a file typed into the desktop's chooser, and every file is read
back by readers of its own (tests/export/read_exports.py: PyYAML, json) and
compared with the saved profile. For a static camera externalcamera.cfg must
be refused with its reason, and no file asked for.

With --session the session the calibration left in the tool's data folder is
solved again by `camera_tool calibrate session:DIR`, and its camera matrix and
distortion must be the saved profile's to 1e-9.

With --compare the intrinsic calibration runs twice ("Run the calibration
again"); the results page's "Compare with a past session..." sets it beside
the first run's kept session, and each row of the table (value and 95 %
interval in both columns, whether the intervals overlap) must say what the two
sessions' profiles hold. With --save-session "Save session..." copies the
newest session through the desktop's chooser to a new folder, which
`camera_tool calibrate session:DIR` solves to that session's profile to 1e-9.

The saved profile is compared with the world's truth (camera matrix,
distortion, pose), and the reloaded run must show what the file holds.

With --tracking openxr the tool reads its tracking from an OpenXR runtime
(xrdrive.py): Monado's remote driver, to which the bridge plays the world's
head and controllers; there is no runtime store to save the camera to.

With --video the camera is a video of the board played in a loop, written
from the scenario's true camera before the run (ct_e2e_world board-video): the
board cannot be steered, so the video holds, in the order the tool asks for
them, a view in each guide rectangle and then each view the tool's list asks
for beyond the guides; the flow waits while the video comes round to the view
the tool wants.

With --board the board is set up on the board page through the window
(pattern, inner corners, square size and unit, lens model typed and clicked
in), and a second start shows it again, read from the user's settings file.

With --mjpeg the world's camera sends motion JPEG, which the tool decodes as
it does a USB camera's; --size asks the image-size page for another size, and
--intrinsics-within judges fx, fy, cx and cy more tightly than the world does.
"""

import os
import re
import shutil
import subprocess
import sys
import time
import xml.etree.ElementTree as ElementTree

import ctdrive
import xrdrive
from ctdrive import DriveError, log

EXPORT_READER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "export", "read_exports.py")
# Each format: its radio button in the export window, the file it goes to, and
# the reader's option for it.
EXPORTS = [
    ("ROS camera_info (YAML)", "camera_info.yaml", "--ros"),
    ("OpenCV intrinsics (YAML)", "intrinsics.yml", "--opencv-yaml"),
    ("OpenCV intrinsics (JSON)", "intrinsics.json", "--opencv-json"),
    ("Whole result (JSON)", "result.json", "--json"),
    ("externalcamera.cfg (carried camera)", "externalcamera.cfg", "--cfg"),
]
STATIC_CFG_REFUSED = "externalcamera.cfg places the camera relative to the tracked device that carries it"

PAGE_CAMERA_SETTINGS = 4
PAGE_INTRINSIC_SAMPLING = 6
PAGE_DEVICE_CHOICE = 7
PAGE_EXTRINSIC_SAMPLING = 8
PAGE_MANUAL = 9
PAGE_LOADED_PROFILE = 100
PAGE_CHROMA_KEY = 200
# --video: the longest wait for the video to come round to the view the tool
# wants (one loop of the video is about 2.5 minutes).
VIDEO_WAIT = 400
PAGE_BOARD_SETUP = 102
PATTERN_RADIO = {"chessboard": "Chessboard", "symmetric": "Symmetric circles", "asymmetric": "Asymmetric circles"}
# Seconds from the board coming to rest in a guide rectangle to its sample.
# Always measured and logged; judged only when CT_E2E_TIMING=1 says the
# machine is quiet enough for wall-clock figures to mean something.
SAMPLED_WITHIN = 1.5
# The tool goes through its list of extra views at most three times: 8 views
# for the pinhole model, 12 for the fisheye model; and one view more for each
# skipped guide rectangle.
MAX_EXTRA_VIEWS = {"pinhole": 24, "fisheye": 36}
# A value with its 95 % interval on the results page, e.g. "fx = 700.12 ± 0.34".
INTERVAL = re.compile(r"^(fx|fy|cx|cy|D[0-4]) = (-?[0-9.]+) \u00b1 ([0-9.]+)$")
PARAMETERS = ["fx", "fy", "cx", "cy", "D0", "D1", "D2", "D3", "D4"]
MOUNT_RADIO = {"static": "Static Camera", "right": "Right Pallo", "left": "Left Pallo"}
# Device, control command and the panel's message for each fault on the way.
FAULTS_ON_ALIGNMENT = {
    "tracking": ("right", "track", "Right pallo is not tracked."),
    "headset": ("head", "connect", "HMD is not connected."),
}
# The OpenXR runtime dies half-way through the alignment and comes back.
# While it is gone the panel says so (and why, which changes as the tool
# keeps trying); the extrinsic page names the headset as missing.
RUNTIME_LOST = "Tracking lost: "
# --back: where Back leads from each page, and the press that comes forward
# again (on the sampling pages, before the first sample or point).
BACK = {
    1: (0, "Calibrate Camera"),
    2: (1, "Next"),
    3: (2, "Next"),
    PAGE_CAMERA_SETTINGS: (3, "Next"),
    PAGE_BOARD_SETUP: (PAGE_CAMERA_SETTINGS, "Next"),
    5: (PAGE_BOARD_SETUP, "Next"),
    PAGE_INTRINSIC_SAMPLING: (5, "Start Intrinsic Calibration"),
    PAGE_DEVICE_CHOICE: (PAGE_INTRINSIC_SAMPLING, "Next"),
    PAGE_EXTRINSIC_SAMPLING: (PAGE_DEVICE_CHOICE, "Next"),
    PAGE_MANUAL: (PAGE_EXTRINSIC_SAMPLING, "Next"),
    PAGE_CHROMA_KEY: (PAGE_MANUAL, "Chroma Key"),
}


class Flow:
    """The calibration on a ctdrive.Run."""

    def __init__(self, run):
        self.run = run
        self.args = run.args
        self.display = run.display
        self.out = run.out
        self.shots = self.args.shots
        self.tool = None
        self.slow_samples = []
        self.extra_view_count = 0
        self.intervals = {}
        self.dropped = False
        self.verdict = ""
        self.extra_env = {}
        if self.args.lens == "fisheye":
            self.extra_env["CT_ASSET_DIR"] = self.fisheye_assets()
        self.video = self.board_video() if self.args.video else None
        self.runtime = None
        self.bridge = None
        if self.args.tracking == "openxr":
            self.runtime = run.adopt(xrdrive.Runtime(self.args.openxr_runtime, validation=self.args.validation,
                                                     faults=self.args.fault == "runtime", bin_dir=self.args.bin))

    def fisheye_assets(self):
        """The tool's assets with the settings file asking for the fisheye model."""
        folder = os.path.join(self.out, "fisheye_assets")
        if os.path.isdir(folder):
            shutil.rmtree(folder)
        shutil.copytree(os.path.join(self.args.bin, "Assets"), folder)
        settings = os.path.join(folder, "in_VID5.xml")
        with open(settings) as f:
            text = f.read()
        pinhole = "<Calibrate_UseFisheyeModel>0</Calibrate_UseFisheyeModel>"
        if pinhole not in text:
            raise DriveError("the shipped settings do not name the lens model")
        with open(settings, "w") as f:
            f.write(text.replace(pinhole, "<Calibrate_UseFisheyeModel>1</Calibrate_UseFisheyeModel>"))
        return folder

    def board_video(self):
        """The video played as the camera (--video)."""
        path = os.path.join(self.out, "board.avi")
        env = dict(os.environ, CT_SIM_SCENARIO=os.path.abspath(self.args.scenario))
        env.pop("CT_SIM_CONTROL", None)
        result = subprocess.run([os.path.join(self.args.bin, "ct_e2e_world"), "board-video", path, "1920", "1080"],
                                env=env, capture_output=True, text=True, timeout=900)
        if result.returncode != 0:
            raise DriveError("ct_e2e_world board-video: %s%s" % (result.stdout, result.stderr))
        log("%s (%.0f MB)" % (result.stdout.strip(), os.path.getsize(path) / 1e6))
        return path

    def shot(self, name):
        if self.args.fit:
            self.tool.check_fit(name)
        if self.shots:
            self.tool.screenshot("%03ddpi_%s" % (self.display.dpi, name))

    def camera_args(self):
        if self.video:
            return ("--virtual-camera=video:" + self.video,)
        return ("--virtual-camera=scenario,mjpeg",) if self.args.mjpeg else ("--virtual-camera",)

    def back_and_forward(self):
        """--back: Back from the page shown, and forward again (ctdrive)."""
        if self.args.back:
            self.tool.back_and_forward(BACK)

    def start(self, name):
        if self.runtime is None:
            self.tool = self.run.start_tool(name=name, args=self.camera_args(), extra_env=self.extra_env)
            return self.tool
        self.tool = self.run.start_tool(name=name, args=self.camera_args() + ("--tracking=openxr",),
                                        world_socket=self.runtime.socket_path("world.sock"),
                                        extra_env=self.runtime.env(), launcher=xrdrive.without_real_time())
        if self.bridge is None:
            # One bridge serves every run of the tool: each run's world has the
            # same socket, and each run's runtime the same port.
            self.bridge = self.run.adopt(xrdrive.Bridge(self.tool.socket, self.runtime.port,
                                                        os.path.join(self.out, "bridge.log")))
        return self.tool

    def check_scale(self):
        """The window opens at the display's scale: 640x360 at 96 DPI."""
        state = self.tool.wait(lambda m: m.numbers("client"), "the first pass")
        scale = self.display.dpi / 96.0
        width, height = state.numbers("client")
        log("window %dx%d, scale %s" % (width, height, state.values.get("scale")))
        # Xvfb keeps the screen's size in whole millimetres: 144 DPI reads as 143.6.
        if abs(width - 640 * scale) > 0.01 * 640 * scale or abs(height - 360 * scale) > 0.01 * 360 * scale:
            raise DriveError("the window is %dx%d at %d DPI, not %dx%d" %
                             (width, height, self.display.dpi, 640 * scale, 360 * scale))

    def to_intrinsics(self):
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
        if self.args.size:
            width, height = self.args.size.split("x")
            t.type_into("Camera Image Width", width)
            t.type_into("Camera Image Height", height)
        self.shot("image_size")
        self.back_and_forward()
        t.click("Next")
        t.wait_value("page", PAGE_CAMERA_SETTINGS)
        self.shot("camera_settings")
        if self.args.size or self.args.mjpeg:
            # The page names the mode the camera streams in.
            mode = t.wait(lambda m: m.text_starting("Camera mode: "), "the camera mode").text_starting("Camera mode: ")
            log(mode)
            expected = "Camera mode: %s %s" % ((self.args.size or "1920x1080").replace("x", " x "),
                                               "MJPG" if self.args.mjpeg else "BGR3")
            if not mode.startswith(expected):
                raise DriveError("the camera streams in %r, not %r" % (mode, expected))
        self.back_and_forward()
        t.click("Next")
        t.wait_value("page", PAGE_BOARD_SETUP)
        t.wait(lambda m: m.text_starting("Board: "), "the board page")
        if self.args.board:
            self.set_up_board()
        self.shot("board_setup")
        self.back_and_forward()
        t.click("Next")
        t.wait_for("Start Intrinsic Calibration")
        self.shot("intrinsic_intro")
        self.back_and_forward()
        t.click("Start Intrinsic Calibration")
        t.wait_value("page", PAGE_INTRINSIC_SAMPLING)
        self.back_and_forward()

    def board_summary(self):
        """The page's line for the --board the flow sets up."""
        pattern, across, down, size, unit, lens = self.args.board.split(",")
        name = {"chessboard": "chessboard", "symmetric": "symmetric circles", "asymmetric": "asymmetric circles"}
        spacing = "inner corners, %s %s squares" if pattern == "chessboard" else "circles, %s %s apart"
        return "Board: %s, %s x %s %s, %s lens" % (name[pattern], across, down, spacing % (size, unit), lens)

    def set_up_board(self):
        """Types and clicks the --board into the board page, as a user does."""
        t = self.tool
        pattern, across, down, size, unit, lens = self.args.board.split(",")
        t.click(PATTERN_RADIO[pattern], "radio")
        chessboard = pattern == "chessboard"
        t.type_into("Inner corners per row" if chessboard else "Circles per row", across)
        t.type_into("Inner corners per column" if chessboard else "Circles per column", down)
        t.type_into("Square size" if chessboard else "Circle spacing", size)
        t.click(unit, "radio")
        t.click("Pinhole lens" if lens == "pinhole" else "Fisheye lens", "radio")
        summary = self.board_summary()
        t.wait(lambda m: m.text_starting("Board: ") == summary, summary, timeout=10)
        if t.widgets().find("Board drawing", "picture") is None:
            raise DriveError("no drawing of the board on its page")
        log("board set up: %s" % summary)

    def board_again(self):
        """A second start shows the board set up in the first, from the user's file."""
        t = self.start("board_again")
        t.click("Calibrate Camera")
        t.wait_for("Camera List", "combo")
        t.click("Next")
        t.wait_for_text("Camera Name")
        t.click("Next")
        t.wait_for("Camera Image Width", "input")
        t.click("Next")
        t.wait_value("page", PAGE_CAMERA_SETTINGS)
        t.click("Next")
        t.wait_value("page", PAGE_BOARD_SETUP)
        user = os.path.join(t.env["XDG_CONFIG_HOME"], "camera_tool", "in_VID5.xml")
        t.wait_for_text("Your settings, from " + user)
        t.wait_for_text(self.board_summary())
        self.shot("board_again")
        keys = {node.tag: (node.text or "").strip().strip('"')
                for node in ElementTree.parse(user).getroot().find("Settings")}
        log("the second start shows %r, from %s (%s x %s, %s %s)" % (
            self.board_summary(), user, keys.get("BoardSize_Width"), keys.get("BoardSize_Height"),
            keys.get("Square_Size"), keys.get("Square_Size_Unit")))
        t.quit_cleanly("after the board page")
        t.kill()

    def guide_rectangles(self):
        t = self.tool
        width, height = [int(v) for v in t.widgets().numbers("image")]
        waits = []
        for index in range(20):
            t.wait(lambda m: m.text_starting("%d/20" % index), "guide rectangle %d" % index)
            if index == self.args.hide_board_at:
                self.skip_rectangle(index)
                continue
            # The board is at rest in the world once the command returns; it
            # is sampled when the sample count rises in the widget map. A
            # video shows it when it comes round to it.
            if not self.video:
                t.world("board-guide", index, width, height)
            still = time.monotonic()
            t.wait(lambda m: m.number("sample") > index, "the sample of guide rectangle %d" % index,
                   timeout=VIDEO_WAIT if self.video else 60, poll=0.02)
            waits.append(time.monotonic() - still)
            if index == 3:
                self.shot("intrinsic_sampling")
        log("20 samples taken, each %s s after the board came to rest (longest %.2f s)" %
            (" ".join("%.2f" % w for w in waits), max(waits)))
        # (With a video the wait is for the video, not the tool.)
        self.slow_samples = [] if self.video else [(i, w) for i, w in enumerate(waits) if w > SAMPLED_WITHIN]
        if self.slow_samples:
            log("sampled later than %.1f s: %s (load average %.1f)" %
                (SAMPLED_WITHIN, self.slow_samples, os.getloadavg()[0]))
        t.wait_for("Next", "button", timeout=120)
        state = t.wait(lambda m: m.text_starting("Camera FOV UpTan"), "the intrinsic results")
        log("intrinsic results: %s" % [x for x in state.texts() if ":" in x])
        self.shot("intrinsic_results")
        self.extra_views(width, height)

    def skip_rectangle(self, index):
        """The board hidden while guide rectangle `index` is drawn: after ten
        seconds the page says why and offers to skip it."""
        t = self.tool
        t.simctl("board", "hide")
        prefix = "The board has not been found here for 10 s"
        state = t.wait(lambda m: m.text_starting(prefix), "the offer to skip guide rectangle %d" % index, timeout=40)
        log("guide rectangle %d: %s" % (index, state.text_starting(prefix)))
        # (The rerun of --compare hides the board in the second calibration;
        # there the reason is only logged.)
        if "not seen" not in state.text_starting(prefix) and not self.args.compare:
            raise DriveError("a hidden board is not reported as not seen")
        t.click("Skip this rectangle")
        t.wait(lambda m: m.number("sample") > index, "guide rectangle %d to be skipped" % index)

    def extra_views(self, width, height):
        """While the tool asks for a view beyond the guides, the board is held
        on the outline it draws, until the tool takes it and asks for the next
        one or stops asking."""
        t = self.tool
        most = MAX_EXTRA_VIEWS[self.args.lens] + (1 if self.args.hide_board_at is not None else 0)
        for view in range(most + 1):
            # The calibration re-runs on the frame after each sample: give it
            # the time to say whether it wants another view.
            time.sleep(1.0)
            outline = t.widgets().values.get("extra_view")
            if outline is None:
                break
            if view == most:
                raise DriveError("the tool still asks for views after %d beyond the guides" % view)
            if not self.video:
                t.world("board-outline", width, height, *outline.split())
            t.wait(lambda m: m.values.get("extra_view") != outline, "extra view %d to be taken" % view,
                   timeout=VIDEO_WAIT if self.video else 60, poll=0.05)
            if view == 0:
                self.shot("extra_view")
        self.extra_view_count = view
        texts = t.widgets().texts()
        verdict = next((x for x in texts if x.startswith("Focal length known to")), "")
        log("%d views beyond the guide rectangles; %s" % (view, verdict))
        self.verdict = verdict
        for text in texts:
            match = INTERVAL.match(text)
            if "(dropped:" in text:
                self.dropped = True
            if match:
                self.intervals[match.group(1)] = (float(match.group(2)), float(match.group(3)))
        log("95 %% intervals: %s" % self.intervals)
        if self.args.expect_extra_views and view == 0:
            raise DriveError("the tool asked for no view beyond the guide rectangles")

    def calibrate_again(self):
        """--compare: the intrinsic calibration once more from the start. The
        simulated world shows the same pictures for the same guides: this run
        skips guide rectangle 7 (and takes the view the tool asks for in its
        place), so that its result differs from the first one's."""
        t = self.tool
        t.click("Run the calibration again", timeout=20)
        t.wait(lambda m: m.text_starting("0/20"), "the guide rectangles again", timeout=30)
        hidden, self.args.hide_board_at = self.args.hide_board_at, 7 if self.args.hide_board_at is None else None
        try:
            self.guide_rectangles()
        finally:
            self.args.hide_board_at = hidden

    def compare(self):
        """The results page's comparison with the first calibration's session."""
        t = self.tool
        kept = session_folders(t, 2)
        current, past = kept[-1], kept[0]
        t.click("Compare with a past session...")
        t.wait_for("Compare Calibrations", "window")
        self.check_beside_panel("Compare Calibrations")
        t.click(session_label(past), "item")
        state = t.wait(compared_rows, "the comparison table", timeout=120)
        time.sleep(0.5)  # the window takes the table's size a pass later
        self.shot("compare")
        rows = compared_rows(state)
        print("\n".join("%s: %s" % (n, r) for n, r in sorted(rows.items())))
        current_values, past_values = session_parameters(current), session_parameters(past)
        if current_values["fx"] == past_values["fx"]:
            raise DriveError("the two calibrations compared are the same: %s" % current_values)
        check_comparison(rows, current_values, past_values)
        summary = next((x for x in state.texts() if x.endswith("the calibrations agree.") or
                        x.endswith("the calibrations disagree there.")), None)
        log("the comparison says: %s" % summary)
        if summary is None:
            raise DriveError("the comparison says nothing of the whole")

    def save_session(self, out):
        """"Save session..." through the desktop's chooser, then the copy solved headless."""
        t = self.tool
        newest = session_folders(t, 1)[-1]
        copy = os.path.join(out, "saved_session")
        if os.path.exists(copy):
            shutil.rmtree(copy)
        t.click("Save session...")
        t.choose_file("Export calibration", copy)
        t.wait_for_text("Session copied to %s." % copy, timeout=60)
        self.shot("session_saved")
        check_saved_session(t, copy, newest, out)

    def alignment(self, mount):
        t = self.tool
        t.click("Next")
        t.wait_value("page", PAGE_DEVICE_CHOICE)
        self.back_and_forward()
        t.click(MOUNT_RADIO[mount], "radio")
        self.shot("device_choice")
        t.click("Next")
        t.wait_value("page", PAGE_EXTRINSIC_SAMPLING)
        self.back_and_forward()
        width, height = [int(v) for v in t.widgets().numbers("image")]
        for index in range(10):
            t.wait(lambda m: m.text_starting("%d/10" % index), "alignment target %d" % index)
            t.world("head-target", index, width, height)
            if index == 2:
                self.shot("extrinsic_sampling")
            if index == 4 and self.args.fault in FAULTS_ON_ALIGNMENT:
                self.fault_on_alignment(index)
            if index == 4 and self.args.fault == "runtime":
                self.runtime_lost(index)
            t.press("right", "A")
            t.wait(lambda m: m.number("sample") > index, "the point at target %d" % index, timeout=20)
        t.wait_for_text("Project back the 3D HMD points to the camera image to see the calibration result.")
        self.shot("extrinsic_done")
        t.click("Next")
        t.wait_value("page", PAGE_MANUAL)
        self.shot("manual")
        self.back_and_forward()

    def fault_on_alignment(self, index):
        """Takes a device away half-way through the alignment: the page names
        what is missing, A takes no point meanwhile, and the calibration goes
        on as before once the device is back."""
        t = self.tool
        device, command, message = FAULTS_ON_ALIGNMENT[self.args.fault]
        log("fault: %s %s off" % (command, device))
        t.simctl(command, device, "off")
        t.wait_for_text(message, timeout=20)
        self.shot("fault_" + self.args.fault)
        t.press("right", "A")
        time.sleep(2.0)
        if t.widgets().number("sample") != index:
            raise DriveError("a point was taken while %s was %s off" % (device, command))
        t.simctl(command, device, "on")
        t.wait(lambda m: m.find(message, "text") is None, "%r to go" % message, timeout=20)

    def runtime_lost(self, index):
        """The OpenXR runtime dies: the page says so, A takes no point
        meanwhile, and once the runtime is back the tool has reconnected by
        itself and the calibration goes on."""
        t = self.tool
        self.runtime.gone()
        lost = t.wait(lambda m: m.text_starting(RUNTIME_LOST) and m.find("HMD is not connected.", "text"),
                      "the page to say tracking is lost", timeout=20)
        log("the page says: %s" % lost.text_starting(RUNTIME_LOST))
        self.shot("fault_runtime")
        t.press("right", "A")
        time.sleep(2.0)
        if t.widgets().number("sample") != index:
            raise DriveError("a point was taken while the runtime was gone")
        self.runtime.back()
        t.wait(lambda m: m.text_starting(RUNTIME_LOST) is None, "the runtime to be back", timeout=30)
        # The bridge finds the new runtime's remote driver on its own; the
        # point is taken once the headset is where the world has it again.
        time.sleep(1.0)

    def check_beside_panel(self, window):
        state = self.tool.widgets()
        item = state.find(window, "window")
        panel_width = state.numbers("area")[0]  # the image area starts where the panel ends
        if item is None:
            raise DriveError("no %r window" % window)
        if item.x < panel_width:
            raise DriveError("%r opened over the panel: %r" % (window, item))

    def save(self, path):
        t = self.tool
        if self.runtime is None:
            t.click("Save Camera to KSTServer")
            t.wait_for_text("Succeeded to save camera parameters to KSTServer.")
            self.check_beside_panel("Another Window")
        else:
            t.wait(lambda m: m.text_starting("OpenXR has no store for an external camera"),
                   "the page to say why the camera cannot be stored with OpenXR", timeout=10)
        t.click("Save Camera to a File", timeout=10)
        # The name is typed without its extension: the tool adds ".xml".
        t.choose_file("Save camera file", path[:-len(".xml")])
        t.wait_for_text("Succeeded to save camera parameters to a file.", timeout=60)
        self.check_beside_panel("Save Result")
        self.shot("saved")
        if not os.path.exists(path):
            raise DriveError("no profile at %s" % path)

    def export_all(self, profile, mount):
        """Every format through the export window, then each file read back
        and compared with the profile."""
        t = self.tool
        t.click("Export...", timeout=10)
        t.wait_for("Export to a File")
        self.check_beside_panel("Export")
        reader = [sys.executable, EXPORT_READER, "--profile", profile]
        for label, name, option in EXPORTS:
            path = os.path.join(self.out, name)
            if os.path.exists(path):
                os.unlink(path)
            t.click(label, "radio")
            t.click("Export to a File")
            if option == "--cfg" and mount == "static":
                t.wait(lambda m: m.text_starting(STATIC_CFG_REFUSED), "the static camera's cfg refused", timeout=10)
                if os.path.exists(path):
                    raise DriveError("externalcamera.cfg written for a static camera")
                continue
            t.choose_file("Export calibration", path)
            t.wait_for_text("Exported %s to %s." % (label, path), timeout=60)
            if not os.path.exists(path):
                raise DriveError("no export at %s" % path)
            reader += [option, path]
        self.shot("exported")
        checked = subprocess.run(reader, capture_output=True, text=True)
        print(checked.stdout + checked.stderr)
        if checked.returncode != 0:
            raise DriveError("an export does not say what the profile says (above)")

    def chroma_key(self):
        t = self.tool
        t.click("Chroma Key")
        t.wait_value("page", PAGE_CHROMA_KEY)
        t.wait_for("chromaKeySimilarity", "slider")
        self.shot("chroma_key")
        self.back_and_forward()

    def malformed(self, good):
        """A file that is no profile, chosen in the chooser: the page says so,
        and the good profile beside it is untouched."""
        broken = os.path.join(self.out, "broken.xml")
        with open(broken, "w") as f:
            f.write('<?xml version="1.0"?>\n<opencv_storage><camera_matrix type_id="opencv-matrix"><rows>3')
        before = open(good, "rb").read()
        t = self.start("malformed")
        t.click("Load Camera file")
        t.choose_file("Open camera file", broken)
        t.wait_for_text("Could not open the camera file.", timeout=60)
        time.sleep(1.0)
        t.wait_for_text("Could not open the camera file.", timeout=5)  # it stays
        self.shot("malformed_profile")
        if open(good, "rb").read() != before:
            raise DriveError("the good profile changed")
        if self.args.back:
            # The error page has no Back: "Back to the start" leads there.
            t.click("Back to the start")
            t.wait_value("page", 0)
            t.wait_for("Load Camera file")
        t.quit_cleanly("after the malformed profile")
        t.kill()

    def reload(self, path):
        t = self.start("reload")
        t.click("Load Camera file")
        t.choose_file("Open camera file", path)
        state = t.wait_value("page", PAGE_LOADED_PROFILE, timeout=60)
        state = t.wait(lambda m: m.text_starting("Translation.x"), "the loaded profile")
        self.shot("loaded_profile")
        compare_loaded_page(state, path)
        chroma = state.find("Chroma Key", "button")
        panel_bottom = state.numbers("panel")[1]
        # On a 1080-row screen the page fits down to "Chroma Key"; on a smaller
        # one it may scroll, which --fit checks.
        fits = self.args.screen.endswith("x1080")
        if chroma is None or (fits and chroma.bottom() > panel_bottom):
            raise DriveError("\"Chroma Key\" is below the panel's fold: %r (panel %d high)" % (chroma, panel_bottom))
        t.click("Chroma Key")
        t.wait_value("page", PAGE_CHROMA_KEY)
        if self.args.back:
            # From the loaded profile's chroma key back to its page, and on to the start.
            t.click("Back")
            t.wait_value("page", PAGE_LOADED_PROFILE)
            t.wait_for("Run the extrinsic calibration again")
            t.click("Back")
            t.wait_value("page", 0)
            t.wait_for("Load Camera file")
            log("Back from the loaded profile's chroma key: its page, then the start")


def check_intrinsics(judgement, percent):
    """fx, fy, cx and cy of the world's judgement within `percent` of the truth."""
    found = {}
    for line in judgement.splitlines():
        words = line.split()
        if len(words) >= 4 and words[0] in ("fx", "fy", "cx", "cy") and words[2] == "truth":
            found[words[0]] = (float(words[1]), float(words[3]))
    if len(found) != 4:
        raise DriveError("the judgement names %s of fx, fy, cx, cy" % sorted(found))
    off = {key: abs(measured - truth) / truth * 100.0 for key, (measured, truth) in found.items()}
    log("intrinsics off the truth by " + ", ".join("%s %.3f %%" % (k, off[k]) for k in sorted(off)))
    bad = [k for k in sorted(off) if off[k] > percent]
    if bad:
        raise DriveError("%s off the truth by more than %.2f %%" % (", ".join(bad), percent))


def check_session(tool, profile, out):
    """The newest kept session, solved again headless, gives the saved intrinsics."""
    sessions = os.path.join(tool.data_home, "camera_tool", "sessions")
    deadline = time.time() + 120
    kept = []
    while time.time() < deadline:
        kept = sorted(n for n in os.listdir(sessions) if not n.startswith(".")) if os.path.isdir(sessions) else []
        if kept:
            break
        time.sleep(0.5)
    if not kept:
        raise DriveError("no session kept in %s" % sessions)
    session = os.path.join(sessions, kept[-1])
    frames = os.listdir(os.path.join(session, "frames"))
    if len(frames) < 20:
        raise DriveError("the session keeps %d frames, not one per view" % len(frames))
    resolved = os.path.join(out, "resolved.xml")
    result = subprocess.run([os.path.join(tool.bin_dir, "camera_tool"), "calibrate", "session:" + session,
                             "--out", resolved], capture_output=True, text=True, timeout=300)
    print(result.stdout + result.stderr)
    if result.returncode not in (0, 3):
        raise DriveError("calibrate session:%s exited with %d" % (session, result.returncode))
    saved, again = profile_values(profile), profile_values(resolved)
    for key in ("camera_matrix", "distortion_coefficients"):
        for a, b in zip(saved(key), again(key)):
            if abs(a - b) > 1e-9:
                raise DriveError("%s solved again: %r, saved %r" % (key, again(key), saved(key)))
    log("the session %s solves again to the saved intrinsics" % kept[-1])


def session_folders(tool, at_least, timeout=120):
    """The kept sessions' folders, oldest first, once there are `at_least`
    and none is being written."""
    sessions = os.path.join(tool.data_home, "camera_tool", "sessions")
    deadline = time.time() + timeout
    while True:
        names = sorted(os.listdir(sessions)) if os.path.isdir(sessions) else []
        kept = [n for n in names if not n.startswith(".")]
        if len(kept) >= at_least and len(kept) == len(names):
            return [os.path.join(sessions, n) for n in kept]
        if time.time() > deadline:
            raise DriveError("%d sessions kept in %s, not %d" % (len(kept), sessions, at_least))
        time.sleep(0.5)


def session_label(folder):
    """The compare window's label of a kept session."""
    name = os.path.basename(folder)
    return "%s %s UTC" % (name[:10], name[11:19].replace("-", ":"))


def compared_rows(state):
    """The comparison table's rows: name -> (this, interval, past, interval, verdict)."""
    texts = state.texts()
    if "95 % intervals" not in texts:
        return None
    cells = texts[texts.index("95 % intervals") + 1:]
    rows = {}
    for i in range(0, len(cells) - 3, 4):
        name = cells[i]
        if name not in PARAMETERS:
            break

        def split(cell):
            parts = cell.split(" \u00b1 ")
            return float(parts[0]), float(parts[1]) if len(parts) > 1 else 0.0
        rows[name] = split(cells[i + 1]) + split(cells[i + 2]) + (cells[i + 3],)
    return rows


def session_parameters(folder):
    """fx, fy, cx, cy, D0.. with their 95 % half-widths from a session's profile."""
    numbers = profile_values(os.path.join(folder, "profile.xml"))
    k = numbers("camera_matrix")
    values = [k[0], k[4], k[2], k[5]] + numbers("distortion_coefficients")
    intervals = numbers("quality_intervals95")
    return {name: (values[i], intervals[i]) for i, name in enumerate(PARAMETERS) if i < len(values)}


def check_comparison(rows, current, past):
    """Each row shows both profiles' values and intervals, and says whether
    the intervals overlap as the profiles' numbers do."""
    for name, (value, half) in current.items():
        if name not in rows:
            raise DriveError("the comparison has no row for %s: %s" % (name, sorted(rows)))
        shown = rows[name]
        other, other_half = past[name]
        tolerance = 0.0006 if not name.startswith("D") else 6e-7
        for got, want in zip(shown[:4], (value, half, other, other_half)):
            if abs(got - want) > tolerance:
                raise DriveError("%s shows %r, the profiles hold %r" % (name, shown, (value, half, other, other_half)))
        if half > 0 and other_half > 0:
            overlap = abs(value - other) <= half + other_half
            expected = "intervals overlap" if overlap else "intervals do not overlap"
        else:
            expected = "not compared: not estimated in both"
        if shown[4] != expected:
            raise DriveError("%s says %r, the profiles' intervals give %r" % (name, shown[4], expected))
    log("the comparison shows both profiles: %s" % {n: r[4] for n, r in sorted(rows.items())})


def check_alignment_kept(tool):
    """The solved alignment's points join the newest session: ten tracked
    points, each with its image target and its device's pose."""
    session = session_folders(tool, 1)[-1]
    path = os.path.join(session, "alignment.xml")
    deadline = time.time() + 60
    while not os.path.exists(path):
        if time.time() > deadline:
            raise DriveError("no alignment kept in %s: %s" % (session, os.listdir(session)))
        time.sleep(0.5)
    root = ElementTree.parse(path).getroot()
    points = [[float(v) for v in p.text.split()] for p in root.find("points")]
    if len(points) != 10 or any(len(p) != 12 for p in points):
        raise DriveError("the kept alignment holds %s" % points)
    log("the session %s keeps the alignment's %d points" % (os.path.basename(session), len(points)))


def check_saved_session(tool, copy, session, out):
    """The copied session solves headless to the kept session's profile."""
    if sorted(os.listdir(copy)) != sorted(os.listdir(session)):
        raise DriveError("the copy holds %s, the session %s" % (os.listdir(copy), os.listdir(session)))
    resolved = os.path.join(out, "saved_session_resolved.xml")
    result = subprocess.run([os.path.join(tool.bin_dir, "camera_tool"), "calibrate", "session:" + copy,
                             "--out", resolved], capture_output=True, text=True, timeout=300)
    print(result.stdout + result.stderr)
    if result.returncode not in (0, 3):
        raise DriveError("calibrate session:%s exited with %d" % (copy, result.returncode))
    saved, again = profile_values(os.path.join(session, "profile.xml")), profile_values(resolved)
    for key in ("camera_matrix", "distortion_coefficients"):
        for a, b in zip(saved(key), again(key)):
            if abs(a - b) > 1e-9:
                raise DriveError("%s of the saved copy solved again: %r, kept %r" % (key, again(key), saved(key)))
    log("the session saved to %s solves again to its profile" % copy)


def profile_values(path):
    root = ElementTree.parse(path).getroot()

    def numbers(key):
        node = root.find(key)
        data = node.find("data") if node is not None and node.find("data") is not None else node
        return [float(v) for v in data.text.split()]
    return numbers


def check_intervals(intervals, judged):
    """Every value shown with a 95 % interval holds the world's truth."""
    line = next((x for x in judged.splitlines() if x.startswith("truth:")), None)
    if line is None:
        raise DriveError("the judge printed no truth")
    truth = dict(zip(PARAMETERS, [float(v) for v in line.split()[1:]]))
    if not {"fx", "fy", "cx", "cy"} <= set(intervals):
        raise DriveError("the results page shows no intervals for the camera matrix: %s" % intervals)
    for name, (value, half) in sorted(intervals.items()):
        if abs(value - truth[name]) > half:
            raise DriveError("%s = %f +- %f does not hold the truth %f" % (name, value, half, truth[name]))
    log("every 95 %% interval holds the truth (%s)" % ", ".join(sorted(intervals)))


def compare_loaded_page(state, path):
    """The loaded-profile page shows what the file holds."""
    numbers = profile_values(path)
    translation = numbers("translation")
    shown = {}
    for text in state.texts():
        if ":" in text:
            key, value = text.rsplit(":", 1)
            shown[key.strip()] = value.strip()
    expected = {"Translation." + axis: value for axis, value in zip("xyz", translation)}
    distortion = numbers("distortion_coefficients")
    # Four coefficients for the fisheye model: the page shows the fifth as 0.
    expected.update({"Camera Distortion D0" if i == 0 else "D%d" % i: distortion[i] if i < len(distortion) else 0.0
                     for i in range(5)})
    for key, value in expected.items():
        got = float(shown.get(key, "nan"))
        if not abs(got - value) <= 0.0006:  # shown with three decimals
            raise DriveError("%s shows %s, the file holds %f" % (key, got, value))
    log("the loaded profile shows the saved translation %s and distortion %s" % (translation, distortion[:5]))


def test(run):
    args = run.args
    profile = os.path.join(run.out, "profile.xml")
    if os.path.exists(profile):
        os.unlink(profile)
    flow = Flow(run)
    flow.start("tool")
    flow.check_scale()
    flow.to_intrinsics()
    flow.guide_rectangles()
    if args.compare:
        flow.calibrate_again()
        flow.compare()
    if args.save_session:
        flow.save_session(run.out)
    flow.alignment(args.mount)
    if args.compare or args.session:
        check_alignment_kept(flow.tool)
    flow.save(profile)
    if args.export:
        flow.export_all(profile, args.mount)
    if args.session:
        check_session(flow.tool, profile, run.out)
    judged = flow.tool.world(*(["check-profile", profile] + (["strict"] if args.strict else [])), check=False)
    print(judged.stdout + judged.stderr)
    flow.chroma_key()
    flow.tool.quit_cleanly()
    flow.tool.kill()
    if args.fault == "malformed":
        flow.malformed(profile)
    flow.reload(profile)
    flow.tool.quit_cleanly("after the reload")
    if args.board:
        flow.tool.kill()
        flow.board_again()
    if flow.bridge is not None:
        log(flow.bridge.stop())
        messages = flow.runtime.validation_messages()
        if messages:
            print(messages[-3000:])
            raise DriveError("the OpenXR validation layer reported the above")
    if judged.returncode != 0 and not args.no_truth:
        raise DriveError("the saved profile is off the truth (above)")
    if args.strict:
        # With a distortion term dropped the others are those of a lens
        # without it: the camera matrix's intervals are still judged.
        check_intervals({k: v for k, v in flow.intervals.items() if not (flow.dropped and k.startswith("D"))},
                        judged.stdout)
    if args.strict or args.expect_good:
        if ": good." not in flow.verdict:
            raise DriveError("the calibration ended without a good verdict: %r" % flow.verdict)
    if args.intrinsics_within is not None:
        check_intrinsics(judged.stdout, args.intrinsics_within)
    if flow.slow_samples and os.environ.get("CT_E2E_TIMING") == "1":
        raise DriveError("guide rectangles sampled later than %.1f s after the board came to rest: %s" %
                         (SAMPLED_WITHIN, ", ".join("%d after %.2f s" % s for s in flow.slow_samples)))


def add_flow_arguments(parser):
    """The options Flow reads, for every script that drives a Flow."""
    parser.add_argument("--mount", default="static", choices=sorted(MOUNT_RADIO))
    parser.add_argument("--shots", action="store_true", help="a screenshot of every page")
    parser.add_argument("--fault", default="none",
                        choices=["none", "malformed", "runtime"] + sorted(FAULTS_ON_ALIGNMENT),
                        help="a fault on the way (runtime: the OpenXR runtime dies during the alignment)")
    parser.add_argument("--no-truth", action="store_true", help="skip the comparison with the truth")
    parser.add_argument("--export", action="store_true",
                        help="export in every format from the manual page and read each file back")
    parser.add_argument("--session", action="store_true",
                        help="solve the kept session again headless and compare it with the saved profile")
    parser.add_argument("--compare", action="store_true",
                        help="calibrate twice and compare the two on the results page")
    parser.add_argument("--save-session", action="store_true",
                        help="save the newest session through the chooser and solve the copy headless")
    parser.add_argument("--expect-extra-views", action="store_true",
                        help="fail unless the tool asks for views beyond the guide rectangles")
    parser.add_argument("--lens", default="pinhole", choices=["pinhole", "fisheye"],
                        help="the lens model the settings file asks for")
    parser.add_argument("--hide-board-at", type=int, default=None,
                        help="hide the board while this guide rectangle is drawn, and skip it")
    parser.add_argument("--expect-good", action="store_true", help="fail unless the calibration ends good")
    parser.add_argument("--strict", action="store_true",
                        help="judge as for a wide lens: the camera matrix within 0.2 %%, viewing directions within "
                             "0.15 px RMS and 1 px at worst, every 95 %% interval holding the truth, a good verdict")
    parser.add_argument("--tracking", default="kst", choices=["kst", "openxr"], help="where the tool reads tracking")
    parser.add_argument("--validation", action="store_true", help="OpenXR: with the core validation layer on")
    parser.add_argument("--board", help="set the board up on the board page: PATTERN,ACROSS,DOWN,SIZE,UNIT,LENS "
                        "(e.g. chessboard,7,5,30,mm,pinhole)")
    parser.add_argument("--mjpeg", action="store_true", help="the world's camera sends motion JPEG")
    parser.add_argument("--size", help="the camera image size asked for, WIDTHxHEIGHT")
    parser.add_argument("--intrinsics-within", type=float, help="fx, fy, cx, cy within this many percent of the truth")
    parser.add_argument("--video", action="store_true",
                        help="the camera is a looping video of the board in the views the tool asks for")


def main():
    parser = ctdrive.script_arguments(__doc__)
    add_flow_arguments(parser)
    args = parser.parse_args()
    if args.tracking == "openxr":
        args.openxr_runtime = xrdrive.runtime_manifest_or_skip()
    return ctdrive.run_script(args, test)


if __name__ == "__main__":
    sys.exit(main())
