#!/usr/bin/env bash
# Installs the Debian packages the build, the tool and the tests need.
# Does nothing when they are all present already.
#
#   scripts/install-deps.sh              what the ordinary build and tests need
#   scripts/install-deps.sh --sanitize   also the symbolizer the sanitizer
#                                        test run names its findings with
set -euo pipefail

PACKAGES=(
  build-essential pkg-config cmake ninja-build
  libsdl2-dev libimgui-dev libepoxy-dev libtinyxml2-dev libv4l-dev nlohmann-json3-dev
  libopencv-core-dev libopencv-imgproc-dev libopencv-calib3d-dev libopencv-videoio-dev
  libunwind-dev libdw-dev libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xfonts-base libgl1-mesa-dri x11-utils xdotool imagemagick zenity python3 python3-yaml
  clang-14 libclang-rt-14-dev lldb
)
if [ "${1:-}" = "--sanitize" ]; then
  PACKAGES+=(llvm-14)
fi

missing=()
for pkg in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
echo "install-deps: installing ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
