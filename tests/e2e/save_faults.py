#!/usr/bin/env python3
"""Saving a profile over a good one when the save cannot finish: the good
profile must come through untouched.

After a Tarsa-mode calibration (tarsa_flow.py) the profile is saved twice:
  full disk  into a small file system of its own, which is then filled up:
             the save over the good profile there fails, the panel says so,
             the good profile keeps its bytes and no temporary file is left.
             Needs the right to mount one (root); skipped otherwise.
  killed     a library preloaded into the tool (kill_on_save.cpp) kills it
             with SIGKILL the moment it renames onto, or opens to write, the
             good profile's path: the profile keeps its bytes, as after a
             crash or a power cut.
"""

import errno
import os
import shutil
import signal
import subprocess
import sys

import ctdrive
import tarsa_flow
from ctdrive import DriveError, log

SAVED = "Succeeded to save camera parameters to a file."
NOT_SAVED = "Failed to save camera parameters to a file."


def mount_small_disk(folder):
    """A 64 KiB file system at `folder`; False when this user cannot mount one."""
    os.makedirs(folder, exist_ok=True)
    if os.geteuid() != 0:
        return False
    while os.path.ismount(folder):  # left by a run that was killed
        subprocess.run(["umount", folder], check=True)
    result = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k,mode=0755", "tmpfs", folder],
                            capture_output=True, text=True)
    if result.returncode != 0:
        log("cannot mount a small file system: %s" % result.stderr.strip())
        return False
    return True


def fill_disk(folder):
    fd = os.open(os.path.join(folder, "filler"), os.O_WRONLY | os.O_CREAT | os.O_TRUNC)
    try:
        while True:
            os.write(fd, b"\0" * 512)
    except OSError as e:
        log("the disk is full: %s" % e)
    finally:
        os.close(fd)


class SaveFaults:
    def __init__(self, flow, out):
        self.flow = flow
        self.out = out

    def save(self, path, expected):
        t = self.flow.tool
        t.click("Save Camera to a File")
        t.choose_file("Save camera file", path[:-len(".xml")], replace=os.path.exists(path))
        return t.wait_for_text(expected, timeout=60)

    def full_disk(self, folder):
        good = os.path.join(folder, "profile.xml")
        self.save(good, SAVED)
        before = open(good, "rb").read()
        fill_disk(folder)
        self.save(good, NOT_SAVED)
        self.flow.shot("save_full_disk")
        shown = self.flow.tool.widgets()
        if shown.find(SAVED, "text") is not None:
            raise DriveError("the panel calls the save on a full disk a success")
        reason = shown.text_starting(good + " could not be written: ")
        if reason is None or os.strerror(errno.ENOSPC) not in reason:
            raise DriveError("the panel does not say why the save failed: %s" % shown.texts())
        if open(good, "rb").read() != before:
            raise DriveError("the good profile changed on the full disk")
        left = sorted(set(os.listdir(folder)) - {"profile.xml", "filler"})
        if left:
            raise DriveError("the failed save left %s behind" % left)
        log("full disk: %r and %r on the panel, the good profile untouched" % (NOT_SAVED, reason))
        os.unlink(os.path.join(folder, "filler"))

    def killed(self, good, target):
        """Saves over `target`, a copy of the good profile; the preloaded
        library kills the tool as it replaces or opens that path."""
        shutil.copyfile(good, target)
        before = open(target, "rb").read()
        t = self.flow.tool
        t.click("Save Camera to a File")
        t.choose_file("Save camera file", target[:-len(".xml")], replace=True)
        try:
            code = t.process.wait(timeout=60)
        except subprocess.TimeoutExpired:
            raise DriveError("the tool was not killed during the save (the panel shows %s)" % t.widgets().texts())
        if code not in (-signal.SIGKILL, 128 + signal.SIGKILL):
            raise DriveError("the tool ended with %d, not killed during the save" % code)
        log("the tool was killed during the save")
        if open(target, "rb").read() != before:
            raise DriveError("the good profile changed: a kill during the save lost it")
        t.kill()
        self.flow.tool = None


def main():
    parser = tarsa_flow.arguments()
    args = parser.parse_args()
    args.fault = "none"
    missing = ctdrive.tools_available()
    if missing:
        print("missing programs: %s" % missing)
        return 1
    out = os.path.abspath(args.out)
    os.makedirs(out, exist_ok=True)
    disk = os.path.join(out, "small_disk")
    killed_folder = os.path.join(out, "killed")
    os.makedirs(killed_folder, exist_ok=True)
    target = os.path.join(killed_folder, "profile.xml")
    for stale in (target, os.path.join(out, "good.xml")):
        if os.path.exists(stale):
            os.unlink(stale)
    for name in os.listdir(killed_folder):
        os.unlink(os.path.join(killed_folder, name))
    run = ctdrive.Run(args)
    mounted = False
    try:
        mounted = mount_small_disk(disk)
        flow = tarsa_flow.Flow(run, run.start_service())
        # The tool dies the moment it replaces, or opens to write, the target.
        killer = {"LD_PRELOAD": os.path.join(os.path.abspath(args.bin), "libct_e2e_kill_on_save.so"),
                  "CT_E2E_KILL_ON_SAVE": target,
                  # A sanitizer build's runtime would refuse to come second.
                  "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"}
        flow.start("tool", extra_env=killer)
        flow.to_alignment()
        flow.points()
        faults = SaveFaults(flow, out)
        if mounted:
            faults.full_disk(disk)
            good = os.path.join(disk, "profile.xml")
        else:
            log("full disk: SKIPPED (no small file system can be mounted by this user)")
            good = os.path.join(out, "good.xml")
            faults.save(good, SAVED)
        faults.killed(good, target)
        print("PASS")
        return 0
    except DriveError as e:
        return ctdrive.report_failure(e, run.tool)
    finally:
        run.end()
        if mounted:
            subprocess.run(["umount", disk])


if __name__ == "__main__":
    sys.exit(main())
