#!/usr/bin/env python3
"""camera_tool started with --tracking=openxr where no usable OpenXR runtime
is, as a user may have it:

  no runtime     the loader finds no runtime: the panel says tracking is lost
                 and why; once a runtime is installed (its manifest appears
                 where the loader looks) the tool finds it by itself and the
                 message goes
  no headless    the runtime offers no headless session (XR_MND_headless):
                 the panel names what the runtime would need

The tool keeps running in both and ends cleanly with Control+Escape.
"""

import os
import shutil
import sys
import time

import ctdrive
import xrdrive
from ctdrive import DriveError, log

TRACKING_LOST = "Tracking lost: "


def start(run, runtime, name, env):
    tool = run.start_tool(name=name, args=("--virtual-camera", "--tracking=openxr"), extra_env=env,
                          world_socket=runtime.socket_path("world.sock"), launcher=xrdrive.without_real_time())
    state = tool.wait(lambda m: m.text_starting(TRACKING_LOST), "the panel to say tracking is lost", timeout=60)
    text = state.text_starting(TRACKING_LOST)
    log("%s: the panel says %r" % (name, text))
    tool.screenshot(name.replace(" ", "_"))
    return tool, text


def no_runtime(run, manifest):
    runtime = run.adopt(xrdrive.Runtime(manifest))
    # The loader is pointed at a manifest that is not there yet.
    pending = os.path.join(runtime.folder, "installed_later.json")
    env = dict(runtime.env(), XR_RUNTIME_JSON=pending)
    tool, text = start(run, runtime, "no_runtime", env)
    if "OpenXR runtime" not in text:
        raise DriveError("the message does not say that no OpenXR runtime was found: %r" % text)
    time.sleep(3.0)
    tool.check_running()
    log("a runtime is installed")
    shutil.copy(manifest, pending)
    tool.wait(lambda m: m.text_starting(TRACKING_LOST) is None, "the tool to find the runtime", timeout=30)
    tool.quit_cleanly("after finding the runtime")
    tool.kill()


def no_headless(run, manifest, bin_dir):
    runtime = run.adopt(xrdrive.Runtime(manifest, no_headless=True, bin_dir=bin_dir))
    tool, text = start(run, runtime, "no_headless", runtime.env())
    if "XR_MND_headless" not in text:
        raise DriveError("the message does not name the session the tool needs: %r" % text)
    time.sleep(3.0)
    tool.check_running()
    tool.quit_cleanly("without a headless session")
    tool.kill()


def main():
    parser = ctdrive.script_arguments(__doc__)
    parser.add_argument("--case", required=True, choices=["no-runtime", "no-headless"])
    args = parser.parse_args()
    manifest = xrdrive.runtime_manifest_or_skip()
    if args.case == "no-runtime":
        return ctdrive.run_script(args, lambda run: no_runtime(run, manifest))
    return ctdrive.run_script(args, lambda run: no_headless(run, manifest, args.bin))


if __name__ == "__main__":
    sys.exit(main())
