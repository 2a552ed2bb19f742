#!/usr/bin/env bash
# Installs what is missing, builds the tool, its modules and the simulated
# world it runs against (no tests, benchmarks or fuzz replays: scripts/test.sh
# builds those), and starts the tool. Arguments are passed on to the tool.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh run
bash scripts/build.sh -DCT_BUILD_TESTS=OFF -DCT_BUILD_BENCH=OFF -DCT_BUILD_FUZZ_REPLAY=OFF
# With no video device on the machine the tool starts on the virtual camera
# (the runtime stand-in in the build folder is found by the runtime shim).
if compgen -G "/dev/video*" > /dev/null; then
  exec build/bin/camera_tool "$@"
fi
exec build/bin/camera_tool --virtual-camera "$@"
