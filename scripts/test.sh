#!/usr/bin/env bash
# Installs what is missing, builds from nothing and runs every test.
# Tests that need a window get one from Xvfb.
#
#   scripts/test.sh              the ordinary build (build/, or $BUILD_DIR)
#   scripts/test.sh --sanitize   AddressSanitizer + UndefinedBehaviorSanitizer
#                                build in its own folder (build-sanitize/, or
#                                $BUILD_DIR), every test label; slower, and not
#                                part of the CI command
#
# The OpenXR whole-program tests need an OpenXR runtime. CT_MONADO_SOURCE may
# name a folder holding Monado's source and its build-monado.sh: the runtime is
# then built once into a cache folder outside the checkout
# (${XDG_CACHE_HOME:-~/.cache}/camera_tool/monado-24.0.0) and used.
# Otherwise CT_TEST_OPENXR_RUNTIME may name any runtime's manifest; with
# neither, those tests are reported as skipped, with the reason.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD

EXTRA_CMAKE=()
DEPS_MODE=test
if [ "${1:-}" = "--sanitize" ]; then
  export BUILD_DIR=${BUILD_DIR:-build-sanitize}
  # Benchmarks mean nothing under the sanitizers; fuzz corpora still replay.
  EXTRA_CMAKE=(-DCT_SANITIZE=ON -DCT_BUILD_BENCH=OFF)
  DEPS_MODE=sanitize
  # Leaks are reported at exit; the suppressions name third-party libraries
  # only (see the file). UBSan findings end the test that hit them.
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=0
  export LSAN_OPTIONS=suppressions=$ROOT/cmake/sanitizer/lsan.supp:print_suppressions=0
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  # Reports name functions and libraries only with a symbolizer; a suppression
  # matches nothing in a frame left unnamed.
  export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-14/bin/llvm-symbolizer
elif [ -n "${1:-}" ]; then
  echo "usage: $0 [--sanitize]" >&2
  exit 2
fi

bash scripts/install-deps.sh "$DEPS_MODE"
if [ -n "${CT_MONADO_SOURCE:-}" ]; then
  if [ ! -f "$CT_MONADO_SOURCE/build-monado.sh" ]; then
    echo "CT_MONADO_SOURCE=$CT_MONADO_SOURCE holds no build-monado.sh" >&2
    exit 2
  fi
  monado_prefix=${XDG_CACHE_HOME:-$HOME/.cache}/camera_tool/monado-24.0.0
  echo "OpenXR runtime for the tests: Monado in $monado_prefix"
  # A second build into the same folder only checks that it is there.
  CT_TEST_OPENXR_RUNTIME=$(sh "$CT_MONADO_SOURCE/build-monado.sh" "$monado_prefix" | tail -n 1)
  export CT_TEST_OPENXR_RUNTIME
fi
# scripts/run.sh may have left these off in the same build folder.
bash scripts/build.sh -DCT_BUILD_TESTS=ON -DCT_BUILD_BENCH=ON -DCT_BUILD_FUZZ_REPLAY=ON "${EXTRA_CMAKE[@]}"
cd "${BUILD_DIR:-build}"
xvfb-run -a -s "-screen 0 1920x1080x24" \
  ctest --output-on-failure -j "$(nproc)" --timeout 600
