#!/usr/bin/env bash
# Installs what is missing, builds from nothing and runs every test.
# Tests that need a window get one from Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
cd "${BUILD_DIR:-build}"
xvfb-run -a -s "-screen 0 1920x1080x24" \
  ctest --output-on-failure -j "$(nproc)" --timeout 600
