"""Drives camera_tool as a user does, for whole-program tests.

A Display is an X server of the test's own at a chosen DPI. A Tool is one run
of camera_tool on it, on the simulated world: widgets are found by the labels
the tool publishes (CT_WIDGET_MAP) and clicked with xdotool, the world is moved
through its control socket (ct_simctl, ct_e2e_world), the desktop file chooser
is typed into like a user would.
"""

import argparse
import atexit
import os
import shutil
import signal
import subprocess
import tempfile
import time


class DriveError(Exception):
    pass


def log(text):
    print(time.strftime("%H:%M:%S"), text, flush=True)


_socket_folder = None


def socket_folder():
    """A folder of this script run's own for the worlds' control sockets,
    removed when the script ends: no other run, of this suite or of another
    clone's, can take or remove a socket there, and the path stays within a
    socket name's 107 bytes however deep the build folder lies."""
    global _socket_folder
    if _socket_folder is None:
        _socket_folder = tempfile.mkdtemp(prefix="ct_e2e_")
        atexit.register(shutil.rmtree, _socket_folder, True)
    return _socket_folder


class Display:
    """An Xvfb server of 1920x1080 at `dpi`, on a free display number."""

    def __init__(self, dpi=96, size="1920x1080"):
        read_fd, write_fd = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", size + "x24", "-dpi", str(dpi),
             "-nolisten", "tcp"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        number = b""
        with os.fdopen(read_fd, "rb") as pipe:
            while not number.endswith(b"\n"):
                chunk = pipe.read(1)
                if not chunk:
                    raise DriveError("Xvfb did not start")
                number += chunk
        self.name = ":" + number.decode().strip()
        self.dpi = dpi

    def env(self):
        env = dict(os.environ)
        env["DISPLAY"] = self.name
        # SDL reads the DPI from RandR outputs, which Xvfb gives no physical
        # size; with RandR off it reads the screen's size, which -dpi sets.
        env["SDL_VIDEO_X11_XRANDR"] = "0"
        env.pop("XAUTHORITY", None)
        return env

    def run(self, *argv, check=True, timeout=30):
        result = subprocess.run(list(argv), env=self.env(), capture_output=True, text=True, timeout=timeout)
        if check and result.returncode != 0:
            raise DriveError("%s failed (%d): %s" % (" ".join(argv), result.returncode, result.stderr.strip()))
        return result.stdout

    def screenshot(self, path):
        self.run("import", "-window", "root", path)

    def close(self):
        self.process.terminate()
        self.process.wait(timeout=10)


class Item:
    def __init__(self, kind, x, y, width, height, label):
        self.kind, self.label = kind, label
        self.x, self.y, self.width, self.height = x, y, width, height

    def centre(self):
        return self.x + self.width // 2, self.y + self.height // 2

    def bottom(self):
        return self.y + self.height

    def __repr__(self):
        return "%s %r at %d,%d %dx%d" % (self.kind, self.label, self.x, self.y, self.width, self.height)


class WidgetMap:
    """What the tool drew in its last pass (see src/tool/widget_map.h)."""

    def __init__(self, text):
        self.values = {}
        self.items = []
        for line in text.splitlines():
            if "\t" in line:
                kind, x, y, w, h, label = line.split("\t", 5)
                self.items.append(Item(kind, int(x), int(y), int(w), int(h), label))
            elif " " in line:
                key, value = line.split(" ", 1)
                self.values[key] = value

    def number(self, key):
        return int(self.values.get(key, "-1").split()[0])

    def numbers(self, key):
        return [float(v) for v in self.values.get(key, "").split()]

    def find(self, label, kind=None):
        for item in self.items:
            if item.label == label and (kind is None or item.kind == kind):
                return item
        return None

    def texts(self):
        return [item.label for item in self.items if item.kind == "text"]

    def text_starting(self, prefix):
        return next((t for t in self.texts() if t.startswith(prefix)), None)


class Tool:
    """One run of camera_tool on the display and a simulated world."""

    def __init__(self, display, bin_dir, out_dir, scenario=None, args=("--virtual-camera",), world_socket=None,
                 name="tool", extra_env=None, launcher=()):
        self.display = display
        self.bin_dir = os.path.abspath(bin_dir)
        self.out_dir = os.path.abspath(out_dir)
        os.makedirs(self.out_dir, exist_ok=True)
        self.map_path = os.path.join(self.out_dir, name + ".widgets")
        self.socket = world_socket or os.path.join(socket_folder(), name + ".world.sock")
        self.scenario = scenario
        self.env = display.env()
        self.env["CT_WIDGET_MAP"] = self.map_path
        self.env["CT_SIM_CONTROL"] = self.socket
        # The user's settings of this test's runs alone (Run starts it empty).
        self.env["XDG_CONFIG_HOME"] = os.path.join(self.out_dir, "config")
        if scenario:
            self.env["CT_SIM_SCENARIO"] = os.path.abspath(scenario)
        # The user's data (the kept calibration sessions) goes to the run's folder, never the real home.
        self.data_home = os.path.join(self.out_dir, name + ".data")
        self.env["XDG_DATA_HOME"] = self.data_home
        self.env.update(extra_env or {})
        for stale in (self.map_path, self.socket):
            if os.path.exists(stale):
                os.unlink(stale)
        self.log_path = os.path.join(self.out_dir, name + ".log")
        self.log_file = open(self.log_path, "w")
        log("starting camera_tool %s on %s at %d DPI" % (" ".join(args), display.name, display.dpi))
        # `launcher`: a program that starts the tool, e.g. with fewer privileges.
        self.process = subprocess.Popen(list(launcher) + [os.path.join(self.bin_dir, "camera_tool")] + list(args),
                                        cwd=self.bin_dir,
                                        env=self.env, stdout=self.log_file, stderr=subprocess.STDOUT)
        try:
            self.window = self._find_window()
        except DriveError:
            # A tool left running would keep the world's socket for the next run.
            self.kill()
            raise

    # -- the window and the widget map ------------------------------------------------

    def _find_window(self, timeout=120):
        deadline = time.time() + timeout
        while time.time() < deadline:
            self.check_running()
            # The display is the test's own: the tool's is the only window of its title.
            out = self.display.run("xdotool", "search", "--onlyvisible", "--name", "Kestra Camera Calibration Tool",
                                   check=False)
            ids = out.split()
            if ids:
                return ids[0]
            time.sleep(0.5)
        raise DriveError("the tool's window did not appear")

    def check_running(self):
        if self.process.poll() is not None:
            raise DriveError("the tool ended with %d; its log: %s" % (self.process.returncode, self.log_tail()))

    def log_tail(self, lines=15):
        if not self.log_file.closed:
            self.log_file.flush()
        with open(self.log_path, errors="replace") as f:
            return "".join(f.readlines()[-lines:])

    def widgets(self):
        try:
            with open(self.map_path) as f:
                return WidgetMap(f.read())
        except FileNotFoundError:
            return WidgetMap("")

    def wait(self, condition, what, timeout=30.0, poll=0.1):
        """Waits until condition(widget map) holds, looking every `poll` seconds; returns the map."""
        deadline = time.time() + timeout
        while True:
            current = self.widgets()
            if condition(current):
                return current
            self.check_running()
            if time.time() > deadline:
                raise DriveError("timed out waiting for %s; the panel shows %s" % (what, current.texts()[:12]))
            time.sleep(poll)

    def wait_for(self, label, kind=None, timeout=30.0):
        return self.wait(lambda m: m.find(label, kind) is not None, repr(label), timeout).find(label, kind)

    def wait_for_text(self, text, timeout=30.0):
        return self.wait_for(text, "text", timeout)

    def wait_value(self, key, value, timeout=30.0):
        return self.wait(lambda m: m.number(key) == value, "%s %d" % (key, value), timeout)

    # -- mouse and keyboard -----------------------------------------------------------

    def click_at(self, x, y):
        self.display.run("xdotool", "mousemove", "--window", self.window, str(x), str(y))
        time.sleep(0.15)
        self.display.run("xdotool", "mousedown", "1")
        time.sleep(0.15)
        self.display.run("xdotool", "mouseup", "1")
        time.sleep(0.15)

    def scroll_into_view(self, item, tries=30):
        """Scrolls the panel with the mouse wheel, as a user would, until the
        widget lies inside it (long pages run below the panel's fold)."""
        for _ in range(tries):
            panel = self.widgets().numbers("panel")
            if len(panel) < 2 or item.x >= panel[0] or (item.y >= 0 and item.bottom() <= panel[1]):
                return item
            self.display.run("xdotool", "mousemove", "--window", self.window, str(int(panel[0] // 2)),
                             str(int(panel[1] // 2)))
            self.display.run("xdotool", "click", "5" if item.bottom() > panel[1] else "4")
            # The map changes on every pass that shows something new (a rate,
            # a frame count): wait for the widget itself to move, or a pass
            # drawn before the wheel arrived passes for the scrolled one.
            deadline = time.time() + 5
            moved = item
            while time.time() < deadline and moved is not None and moved.y == item.y:
                time.sleep(0.05)
                moved = self.widgets().find(item.label, item.kind)
            item = moved if moved is not None else item
        raise DriveError("%r stays outside the panel" % item)

    # The widgets a user clicks or types into.
    CONTROL_KINDS = ("button", "radio", "check", "combo", "input")

    def check_fit(self, where):
        """Every control of the page lies inside the window: across, within the
        panel (or, for the windows beside it, within the window); down, within
        the window, or brought into it by scrolling the panel as a user would.
        Raises DriveError naming each one that does not."""
        state = self.widgets()
        client = state.numbers("client")
        panel = state.numbers("panel")
        if len(client) < 2 or len(panel) < 2:
            raise DriveError("no window size in the widget map on %s" % where)
        controls = [item for item in state.items if item.kind in self.CONTROL_KINDS]
        if not controls:
            raise DriveError("no controls on %s" % where)
        problems = []
        for item in controls:
            right_edge = panel[0] if item.x < panel[0] else client[0]
            if item.x < 0 or item.x + item.width > right_edge:
                problems.append("%r runs past x=%d" % (item, right_edge))
                continue
            if item.y >= 0 and item.bottom() <= client[1]:
                continue
            try:
                moved = self.scroll_into_view(item)
            except DriveError:
                moved = item
            if moved.y < 0 or moved.bottom() > client[1]:
                problems.append("%r stays outside the window's %d rows" % (moved, client[1]))
        problems += self.layout_problems(state, client, panel)
        if problems:
            raise DriveError("on %s (page %d, %dx%d at %d DPI): %s" % (
                where, state.number("page"), client[0], client[1], self.display.dpi, "; ".join(problems)))
        log("%s: all %d controls inside the %dx%d window" % (where, len(controls), client[0], client[1]))

    @staticmethod
    def layout_problems(state, client, panel):
        """What else a user would see cut or cramped: a text or a slider's
        label of the panel running past its edge, a text wrapped after another on its line (its
        words broken to share the line), the camera's picture not taking the
        room beside the panel (it fills that room's width or height, keeping
        its aspect, and is at least half the window wide or as tall as the
        window), the camera readout outside the window."""
        problems = []
        for item in state.items:
            if item.kind == "slider" and item.x < panel[0] and item.x + item.width > panel[0]:
                problems.append("slider %r (with its label) runs past the panel's edge at x=%d" % (item, panel[0]))
        texts = [item for item in state.items if item.kind == "text" and item.x < panel[0]]
        if texts:
            left = min(item.x for item in texts)
            line = min(item.height for item in texts if item.height > 0) if any(t.height > 0 for t in texts) else 0
            for item in texts:
                if item.x + item.width > panel[0]:
                    problems.append("text %r runs past the panel's edge at x=%d" % (item, panel[0]))
                elif line and item.height > 1.5 * line and item.x > left + line:
                    problems.append("text %r wraps beside another on its line" % item)
        area = state.numbers("area")
        if len(area) == 4 and area[2] > 0 and area[3] > 0:
            x, y, width, height = area
            room = client[0] - panel[0]
            if x != panel[0] or x + width > client[0] or y + height > client[1]:
                problems.append("the picture %s lies outside the room beside the panel" % area)
            elif width < room - 2 and height < client[1] - 2:
                problems.append("the picture %s fills neither the width nor the height beside the panel" % area)
            elif width * 2 < client[0] - 2 and height < client[1] - 2:
                problems.append("the picture %s is narrower than half the window" % area)
        readout = state.find("Camera Readout", "window")
        if readout is not None and (readout.x < 0 or readout.y < 0 or readout.x + readout.width > client[0] or
                                    readout.bottom() > client[1]):
            problems.append("the camera readout %r runs outside the window" % readout)
        return problems

    def back_and_forward(self, back):
        """Back from the page shown leads to the page `back` names for it,
        which works: it offers Quit and the press `back` names that comes
        forward again; that press comes back to the page. `back` maps a page
        to (the page Back leads to, the label of the press forward)."""
        page = self.widgets().number("page")
        back_to, forward = back[page]
        self.click("Back")
        self.wait_value("page", back_to)
        state = self.wait(lambda m: m.find(forward, "button") is not None and m.find("Quit", "button") is not None,
                          "%r and Quit after Back from page %d" % (forward, page))
        log("Back from page %d: page %d (%s) offers %r" % (page, back_to, state.values.get("stage"), forward))
        self.click(forward)
        self.wait_value("page", page, timeout=60)

    def settled(self, item, quiet=0.3, timeout=5.0):
        """The widget once the panel has drawn it at the same place twice, or
        has not changed for `quiet` seconds (a page that is still growing
        moves its lower widgets)."""
        deadline = time.time() + timeout
        quiet_until = time.time() + quiet
        before = open(self.map_path).read()
        item = WidgetMap(before).find(item.label, item.kind) or item
        while time.time() < deadline:
            time.sleep(0.05)
            now = open(self.map_path).read()
            if now == before:
                if time.time() >= quiet_until:
                    return item
                continue
            current = WidgetMap(now).find(item.label, item.kind)
            if current is None or (current.x, current.y) == (item.x, item.y):
                return current or item
            item, before, quiet_until = current, now, time.time() + quiet
        return item

    def click(self, label, kind="button", timeout=30.0, near_left=False):
        """Clicks the widget with this label, and waits until the panel has
        redrawn after the click. `near_left` clicks close to its left edge:
        a text field's box comes first, its label and step buttons after it."""
        item = self.scroll_into_view(self.wait_for(label, kind, timeout))
        item = self.settled(item)
        log("click %r" % item)
        before = open(self.map_path).read()
        x, y = item.centre()
        if near_left:
            x = item.x + min(8, item.width // 2)
        self.click_at(x, y)
        deadline = time.time() + 5
        while time.time() < deadline and open(self.map_path).read() == before:
            time.sleep(0.05)
        return item

    def type_into(self, label, text):
        """Clicks the tool's text field with this label, replaces its text by
        typing `text`, and enters it with Return."""
        self.click(label, "input", near_left=True)
        self.display.run("xdotool", "key", "--window", self.window, "ctrl+a")
        self.display.run("xdotool", "type", "--delay", "20", "--window", self.window, text)
        time.sleep(0.3)
        self.display.run("xdotool", "key", "--window", self.window, "Return")

    def key(self, *keys, check=True):
        self.display.run("xdotool", "key", "--window", self.window, *keys, check=check)

    def quit(self, timeout=20):
        """Ends the tool with Control+Escape; returns its exit code."""
        if self.process.poll() is None:
            # The window may have been replaced since the start (a chooser
            # or dialog in between): look it up again.
            self.window = self._find_window(timeout=30)
            self.display.run("xdotool", "mousemove", "--window", self.window, "5", "5")
            # The tool may close its window before xdotool has let go of the
            # keys, which xdotool reports as an error: the exit code decides.
            self.key("ctrl+Escape", check=False)
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.kill()
            raise DriveError("Control+Escape did not end the tool")

    def quit_cleanly(self, when=""):
        """Ends the tool with Control+Escape; a failure unless it exits with 0."""
        code = self.quit()
        if code != 0:
            raise DriveError(" ".join(["the tool ended with exit code %d" % code] + ([when] if when else [])))

    def kill(self, sig=signal.SIGKILL):
        if self.process.poll() is None:
            self.process.send_signal(sig)
            self.process.wait(timeout=20)
        self.log_file.close()
        if os.path.exists(self.socket):
            os.unlink(self.socket)

    def screenshot(self, name):
        """The tool's window as a PNG in the output folder; None once the tool has ended."""
        if self.process.poll() is not None:
            return None
        path = os.path.join(self.out_dir, name + ".png")
        self.display.run("import", "-window", self.window, path)
        return path

    # -- the world --------------------------------------------------------------------

    def simctl(self, *words):
        return subprocess.run([os.path.join(self.bin_dir, "ct_simctl"), "-s", self.socket] + [str(w) for w in words],
                              capture_output=True, text=True, timeout=10).stdout.strip()

    def world(self, *args, check=True):
        env = dict(self.env)
        result = subprocess.run([os.path.join(self.bin_dir, "ct_e2e_world")] + [str(a) for a in args], env=env,
                                capture_output=True, text=True, timeout=30)
        if check and result.returncode != 0:
            raise DriveError("ct_e2e_world %s: %s%s" % (" ".join(map(str, args)), result.stdout, result.stderr))
        return result

    def press(self, device, button):
        """A press and release of a controller button (the world latches it
        until the tool has read it)."""
        self.simctl("press", device, button)
        self.simctl("release", device, button)

    # -- the desktop's file chooser ---------------------------------------------------

    def choose_file(self, title, path, timeout=30, replace=False):
        """Types `path` into the chooser window called `title` and accepts it;
        with `replace`, also answers the question whether to replace the
        existing file with Replace."""
        deadline = time.time() + timeout
        chooser = None
        while time.time() < deadline and chooser is None:
            out = self.display.run("xdotool", "search", "--onlyvisible", "--name", title, check=False).split()
            chooser = out[0] if out else None
            time.sleep(0.2)
        if chooser is None:
            raise DriveError("no file chooser called %r appeared" % title)
        log("chooser %r: typing %s" % (title, path))
        time.sleep(1.0)  # the chooser takes keys once it has drawn
        self.display.run("xdotool", "windowfocus", "--sync", chooser, check=False)
        # Control+L opens the location entry of an open chooser; the save
        # chooser's name entry has the focus already. Either takes a full path.
        # Keys go through the keyboard to the focused window, as typing does:
        # keys sent to a window lose their release of Control in the tool's
        # own chooser, which then takes every later letter for a shortcut.
        self.display.run("xdotool", "key", "ctrl+l")
        time.sleep(0.3)
        self.display.run("xdotool", "key", "ctrl+a")
        self.display.run("xdotool", "type", "--delay", "20", path)
        time.sleep(0.3)
        self.display.run("xdotool", "key", "Return")
        if replace:
            self._confirm_replace()
        return chooser

    def _confirm_replace(self, timeout=30):
        """Answers the tool's question whether to replace the file with Yes
        (its default button)."""
        deadline = time.time() + timeout
        question = []
        while not question:
            if time.time() > deadline:
                raise DriveError("no question whether to replace the file appeared")
            time.sleep(0.2)
            question = self.display.run("xdotool", "search", "--onlyvisible", "--name", "Replace camera file",
                                        check=False).split()
        log("replacing the existing file")
        time.sleep(1.0)  # the question takes keys once it has drawn
        self.display.run("xdotool", "mousemove", "--window", question[0], "20", "20", check=False)
        self.display.run("xdotool", "windowfocus", "--sync", question[0], check=False)
        self.display.run("xdotool", "key", "Return")
        while question[0] in self.display.run("xdotool", "search", "--onlyvisible", "--name", "Replace camera file",
                                              check=False).split():
            if time.time() > deadline:
                raise DriveError("the question whether to replace the file stays open")
            time.sleep(0.2)

class HeadsetService:
    """The standalone headset's calibration service (ct_headset_service) on
    a simulated world of its own, for camera_tool in Tarsa mode. Its world
    is driven through its own control socket; the tool's world is another."""

    def __init__(self, bin_dir, out_dir, scenario=None, port=0, name="headset"):
        self.bin_dir = os.path.abspath(bin_dir)
        self.out_dir = os.path.abspath(out_dir)
        os.makedirs(self.out_dir, exist_ok=True)
        self.scenario = scenario
        self.name = name
        self.socket = os.path.join(socket_folder(), name + ".world.sock")
        self.log_path = os.path.join(self.out_dir, name + ".log")
        self.process = None
        self.port = port
        self.start()

    def start(self):
        """Starts the service, on the port of its last run once it has one."""
        argv = [os.path.join(self.bin_dir, "ct_headset_service"), "--port", str(self.port), "--world",
                "--world-control", self.socket]
        if self.scenario:
            argv += ["--scenario", os.path.abspath(self.scenario)]
        log("starting the headset service on port %d" % self.port)
        # Its world logs on standard output too: all of it goes to the log,
        # where the line naming the port is looked for.
        self.log_file = open(self.log_path, "a")
        start = self.log_file.tell()
        self.process = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=self.log_file,
                                        stderr=subprocess.STDOUT)
        deadline = time.time() + 30
        while True:
            with open(self.log_path) as f:
                f.seek(start)
                listening = [line for line in f if line.startswith("listening on ")]
            if listening:
                break
            if self.process.poll() is not None or time.time() > deadline:
                self.kill()
                raise DriveError("the headset service did not start (see %s)" % self.log_path)
            time.sleep(0.1)
        self.port = int(listening[0].rsplit(":", 1)[1])
        log("headset service %s" % listening[0].strip())

    def kill(self, sig=signal.SIGKILL):
        if self.process is not None and self.process.poll() is None:
            self.process.send_signal(sig)
            self.process.wait(timeout=20)
        self.process = None
        self.log_file.close()

    def tool_args(self):
        return ["tarsa_ip=127.0.0.1", "tarsa_port=%d" % self.port]

    def simctl(self, *words):
        result = subprocess.run([os.path.join(self.bin_dir, "ct_simctl"), "-s", self.socket] + [str(w) for w in words],
                                capture_output=True, text=True, timeout=10)
        if result.returncode != 0 or not result.stdout.startswith("ok"):
            raise DriveError("headset world: %s answered %r %r" % (" ".join(map(str, words)), result.stdout,
                                                                   result.stderr))
        return result.stdout.strip()

    def press(self, device, button):
        """A press and release on the headset's side: releasing the right
        controller's A sends a confirm frame, B a previous-point frame."""
        self.simctl("press", device, button)
        self.simctl("release", device, button)


def script_arguments(description, needs_scenario=False):
    """The arguments every whole-program script takes; a script adds its own."""
    parser = argparse.ArgumentParser(description=description, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bin", required=True, help="the build's folder of programs")
    parser.add_argument("--out", required=True, help="where logs, widget maps and pictures go")
    parser.add_argument("--dpi", type=int, default=96, help="the X server's DPI")
    parser.add_argument("--scenario", required=needs_scenario, help="the simulated world's scenario file")
    parser.add_argument("--screen", default="1920x1080", help="the X server's screen size, WIDTHxHEIGHT")
    parser.add_argument("--fit", action="store_true",
                        help="on every page, check that each control lies inside the window")
    parser.add_argument("--back", action="store_true",
                        help="on every page, press Back, check the page it leads to, and come forward again")
    return parser


class Run:
    """One whole-program test: an X server of its own, and the tool runs and
    headset services started on it, all ended when the test is over."""

    def __init__(self, args):
        self.args = args
        self.out = os.path.abspath(args.out)
        self.display = Display(args.dpi, getattr(args, "screen", "1920x1080"))
        shutil.rmtree(os.path.join(self.out, "config"), ignore_errors=True)
        self.tool = None  # the latest tool run: the one a failure report shows
        self._started = []

    def start_tool(self, **kwargs):
        kwargs.setdefault("scenario", self.args.scenario)
        self.tool = Tool(self.display, self.args.bin, self.out, **kwargs)
        self._started.append(self.tool)
        return self.tool

    def start_service(self, **kwargs):
        kwargs.setdefault("scenario", self.args.scenario)
        service = HeadsetService(self.args.bin, self.out, **kwargs)
        self._started.append(service)
        return service

    def adopt(self, started):
        """Something else the test started, ended (kill()) with the run."""
        self._started.append(started)
        return started

    def end(self):
        for started in reversed(self._started):
            started.kill()
        self.display.close()


def run_script(args, test):
    """Runs test(run) on a Run of its own. Prints PASS and gives 0 when the
    test returns; gives the failure report and 1 when it raises DriveError."""
    missing = tools_available()
    if missing:
        print("missing programs: %s" % missing)
        return 1
    os.makedirs(args.out, exist_ok=True)
    run = Run(args)
    try:
        test(run)
        print("PASS")
        return 0
    except DriveError as e:
        return report_failure(e, run.tool)
    finally:
        run.end()


def report_failure(error, tool):
    """Says why a run failed, with a picture of the tool's window and the end
    of its log when it ran; the exit code of a failed run."""
    print("FAIL: %s" % error)
    if tool is not None:
        try:
            tool.screenshot("failure")
        except Exception as shot_error:  # the report matters more than the picture
            print("no screenshot: %s" % shot_error)
        print(tool.log_tail())
    return 1


def tools_available():
    missing = [p for p in ("Xvfb", "xdotool", "import", "zenity") if shutil.which(p) is None]
    return missing
