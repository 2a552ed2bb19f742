#!/usr/bin/env python3
"""The test bridge proven on a real OpenXR runtime: ct_xr_probe holds a world
and a headless OpenXR session on the runtime, the bridge plays the probe's
world to the runtime's remote driver, and the probe checks that what it puts
into its world comes back through OpenXR (poses turned every way, presses of
A and X, a controller out of tracking). Skipped, with the reason, without a
runtime (xrdrive.py)."""

import argparse
import os
import subprocess
import sys

import xrdrive
from ctdrive import DriveError, log


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--bin", required=True, help="the build's folder of programs")
    parser.add_argument("--out", required=True, help="where the logs go")
    parser.add_argument("--validation", action="store_true", help="with the OpenXR core validation layer")
    args = parser.parse_args()
    manifest = xrdrive.runtime_manifest_or_skip()
    os.makedirs(args.out, exist_ok=True)
    runtime = xrdrive.Runtime(manifest, validation=args.validation)
    world = runtime.socket_path("world.sock")
    env = dict(os.environ, CT_SIM_CONTROL=world, **runtime.env())
    bridge = xrdrive.Bridge(world, runtime.port, os.path.join(args.out, "bridge.log"))
    try:
        log("ct_xr_probe on %s, remote driver on port %d" % (manifest, runtime.port))
        probe = subprocess.run(xrdrive.without_real_time() + [os.path.join(args.bin, "ct_xr_probe")], env=env,
                               capture_output=True, text=True, timeout=120)
        messages = runtime.validation_messages()
    finally:
        rate = bridge.stop()
        runtime.close()
    with open(os.path.join(args.out, "probe.log"), "w") as f:
        f.write(probe.stdout + probe.stderr)
    print(probe.stdout)
    print(rate)
    if probe.returncode == xrdrive.SKIP_CODE:
        return xrdrive.SKIP_CODE
    if messages:
        print(messages[-3000:])
        raise DriveError("the validation layer reported the above")
    if probe.returncode != 0:
        print(probe.stderr[-3000:])
        print("FAIL: ct_xr_probe ended with %d" % probe.returncode)
        return 1
    print("PASS")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except DriveError as e:
        print("FAIL: %s" % e)
        sys.exit(1)
