"""An OpenXR runtime for whole-program tests: Monado's remote driver, whose
head and controllers the bridge (xr_bridge.py) moves as the simulated world's.

CT_TEST_OPENXR_RUNTIME names the runtime's manifest (scripts/test.sh builds
Monado and sets it when CT_MONADO_SOURCE names its source). Without it the
tests that need a runtime end with SKIP_CODE and say why.
"""

import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile

from ctdrive import DriveError, log

# ctest's SKIP_RETURN_CODE for the tests below.
SKIP_CODE = 77
HERE = os.path.dirname(os.path.abspath(__file__))


def runtime_manifest_or_skip():
    """The manifest of the runtime to test on; ends the script as skipped without one."""
    manifest = os.environ.get("CT_TEST_OPENXR_RUNTIME", "")
    if not manifest:
        print("SKIPPED: no OpenXR runtime to test on. scripts/test.sh builds Monado when CT_MONADO_SOURCE names "
              "its source folder (.ci/run does); or set CT_TEST_OPENXR_RUNTIME to a runtime's manifest.")
        sys.exit(SKIP_CODE)
    if not os.path.isfile(manifest):
        raise DriveError("CT_TEST_OPENXR_RUNTIME names %s, which is no file" % manifest)
    return os.path.abspath(manifest)


def free_port():
    """A TCP port on 127.0.0.1 that nothing listens on now."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def without_real_time():
    """The argument vector prefix that keeps a program from raising a thread
    to real-time priority: Monado does so when it can, which on a shared
    machine run as root takes a core from everyone else."""
    if os.geteuid() == 0 and shutil.which("setpriv"):
        return ["setpriv", "--bounding-set=-sys_nice", "--inh-caps=-sys_nice"]
    return []


def runtime_library(manifest):
    """The library a runtime manifest names, as the loader resolves it."""
    with open(manifest) as f:
        path = json.load(f)["runtime"]["library_path"]
    return path if os.path.isabs(path) else os.path.join(os.path.dirname(manifest), path)


class Runtime:
    """The runtime's settings for one run: its manifest, the remote driver on a
    free port, a configuration folder of the run's own (removed by close()).

    With `faults`, programs load the runtime through the fault runtime
    (xr_fault_runtime.cpp, from `bin_dir`), which can take it away and bring it
    back (gone(), back()); with `no_headless` it plays a runtime that offers no
    headless session."""

    def __init__(self, manifest, validation=False, faults=False, no_headless=False, bin_dir=None):
        self.real_manifest = manifest
        self.port = free_port()
        self.folder = tempfile.mkdtemp(prefix="ct_openxr_")
        os.makedirs(os.path.join(self.folder, "monado"))
        with open(os.path.join(self.folder, "monado", "config_v0.json"), "w") as f:
            json.dump({"active": "remote", "remote": {"version": 0, "port": self.port, "view_count": 2}}, f)
        self.validation = validation
        self.no_headless = no_headless
        self.manifest = manifest
        if faults or no_headless:
            self.manifest = os.path.join(self.folder, "fault_runtime.json")
            library = os.path.join(os.path.abspath(bin_dir), "libct_xr_fault_runtime.so")
            with open(self.manifest, "w") as f:
                json.dump({"file_format_version": "1.0.0",
                           "runtime": {"name": "camera_tool test fault runtime", "library_path": library}}, f)

    def gone_file(self):
        return os.path.join(self.folder, "runtime_gone")

    def gone(self):
        """The runtime dies: running programs lose their instance, new ones are refused."""
        log("the OpenXR runtime goes away")
        open(self.gone_file(), "w").close()

    def back(self):
        log("the OpenXR runtime is back")
        os.unlink(self.gone_file())

    def env(self):
        """What a program needs in its environment to run on this runtime."""
        env = {
            "XR_RUNTIME_JSON": self.manifest,
            "XRT_COMPOSITOR_NULL": "1",
            "P_OVERRIDE_ACTIVE_CONFIG": "remote",
            "XDG_CONFIG_HOME": self.folder,
        }
        if self.manifest != self.real_manifest:
            env["CT_XR_FAULT_TARGET"] = runtime_library(self.real_manifest)
            env["CT_XR_FAULT_GONE_FILE"] = self.gone_file()
            if self.no_headless:
                env["CT_XR_FAULT_NO_HEADLESS"] = "1"
        if self.validation:
            env["XR_ENABLE_API_LAYERS"] = "XR_APILAYER_LUNARG_core_validation"
            env["XR_CORE_VALIDATION_EXPORT_TYPE"] = "text"
            env["XR_CORE_VALIDATION_FILE_NAME"] = self.validation_log()
        return env

    def validation_log(self):
        return os.path.join(self.folder, "validation.txt")

    def validation_messages(self):
        """What the validation layer reported (empty when it found nothing)."""
        try:
            with open(self.validation_log(), errors="replace") as f:
                return f.read().strip()
        except FileNotFoundError:
            return ""

    def socket_path(self, name):
        """A path for a Unix socket in the run's own folder (short enough for one)."""
        return os.path.join(self.folder, name)

    def close(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    kill = close  # ends with a ctdrive.Run


class Bridge:
    """xr_bridge.py, playing a world's devices to the runtime's remote driver."""

    def __init__(self, world_socket, port, log_path, rate=160):
        self.log_path = log_path
        self.log_file = open(log_path, "a")
        log("starting the bridge: world %s -> port %d" % (world_socket, port))
        self.process = subprocess.Popen(
            [sys.executable, os.path.join(HERE, "xr_bridge.py"), "--world", world_socket, "--port", str(port),
             "--rate", str(rate)], stdin=subprocess.DEVNULL, stdout=self.log_file, stderr=subprocess.STDOUT)

    def stop(self):
        """Ends the bridge; its last line (packets sent, rate)."""
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=10)
        self.log_file.close()
        with open(self.log_path) as f:
            lines = [line.strip() for line in f if "sent" in line]
        return lines[-1] if lines else ""

    def kill(self):
        self.stop()
