#!/usr/bin/env bash
# Installs what is missing, builds, and starts the tool. Arguments are passed on
# to the tool.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
# With no video device on the machine the tool starts on the virtual camera
# (the runtime stand-in in the build folder is found by the runtime shim).
if compgen -G "/dev/video*" > /dev/null; then
  exec build/bin/camera_tool "$@"
fi
exec build/bin/camera_tool --virtual-camera "$@"
