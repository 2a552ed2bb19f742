#!/usr/bin/env bash
# Installs what is missing, builds from nothing and runs every test.
# Tests that need a window get one from Xvfb.
#
#   scripts/test.sh              the ordinary build (build/, or $BUILD_DIR)
#   scripts/test.sh --sanitize   AddressSanitizer + UndefinedBehaviorSanitizer
#                                build in its own folder (build-sanitize/, or
#                                $BUILD_DIR), every test label; slower, and not
#                                part of the CI command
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
# scripts/run.sh may have left these off in the same build folder.
bash scripts/build.sh -DCT_BUILD_TESTS=ON -DCT_BUILD_BENCH=ON -DCT_BUILD_FUZZ_REPLAY=ON "${EXTRA_CMAKE[@]}"
cd "${BUILD_DIR:-build}"
xvfb-run -a -s "-screen 0 1920x1080x24" \
  ctest --output-on-failure -j "$(nproc)" --timeout 600
