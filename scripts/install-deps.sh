#!/usr/bin/env bash
# Installs the Debian packages one purpose needs, and only those.
# Does nothing when they are all present already.
#
#   scripts/install-deps.sh run        building and running the tool (scripts/run.sh)
#   scripts/install-deps.sh test       that, and what the tests, benchmarks, fuzz
#                                      replays and package checks need (scripts/test.sh;
#                                      also without an argument)
#   scripts/install-deps.sh sanitize   that, and the symbolizer the sanitizer
#                                      test run names its findings with (or --sanitize)
#
# Without root and without sudo it names what is missing in one line and
# exits with 1.
set -euo pipefail

# Building the tool, its modules and the simulated world, and running it.
RUN_PACKAGES=(
  build-essential pkg-config cmake ninja-build
  libsdl2-dev libimgui-dev libepoxy-dev libtinyxml2-dev libv4l-dev libturbojpeg0-dev nlohmann-json3-dev
  libopenxr-dev libopenxr-loader1
  libopencv-core-dev libopencv-imgproc-dev libopencv-calib3d-dev libopencv-videoio-dev
  libdw-dev libgl1-mesa-dri zenity
)

# Unit, whole-program and install tests, benchmarks, fuzz replays and the
# checks of the Debian packages.
TEST_PACKAGES=(
  libunwind-dev libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xfonts-base x11-utils xdotool imagemagick python3 python3-yaml
  clang-14 libclang-rt-14-dev lldb
  dpkg-dev file lintian desktop-file-utils appstream man-db groff-base
  openxr-layer-corevalidation
)

SANITIZE_PACKAGES=(llvm-14)

case "${1:-test}" in
  run) PACKAGES=("${RUN_PACKAGES[@]}") ;;
  test) PACKAGES=("${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}") ;;
  sanitize | --sanitize) PACKAGES=("${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${SANITIZE_PACKAGES[@]}") ;;
  *)
    echo "usage: $0 [run|test|sanitize]" >&2
    exit 2
    ;;
esac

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

SUDO=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo > /dev/null; then
    echo "install-deps: as root, run: apt-get install ${missing[*]}" >&2
    exit 1
  fi
  SUDO=(sudo)
fi
echo "install-deps: installing ${missing[*]}"
"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
