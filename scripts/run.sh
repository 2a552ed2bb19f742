#!/usr/bin/env bash
# Installs what is missing, builds, and starts the tool. Arguments are passed on
# to the tool.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
exec build/bin/camera_tool "$@"
