#!/usr/bin/env bash
# camera_tool --help and --version print and exit 0 before anything starts:
# without a display, and without opening a window or the runtime.
set -u
TOOL=$1
fail() { echo "FAIL: $*"; exit 1; }

run() {
    # No display and no runtime: a tool that started would fail or hang here.
    env -u DISPLAY -u WAYLAND_DISPLAY LIBKST_DLL_DIR=/nonexistent timeout -k 2 "${WAIT:-10}" "$TOOL" "$@"
}

for form in --help -h; do
    out=$(run tarsa_ip=10.0.0.1 "$form" 2>&1)
    code=$?
    [ "$code" -eq 0 ] || fail "$form exited with $code: $out"
    for option in "tarsa_ip=" "tarsa_port=" "--virtual-camera" "--version"; do
        grep -qF -- "$option" <<< "$out" || fail "$form does not mention $option"
    done
done

out=$(run --version 2>&1)
code=$?
[ "$code" -eq 0 ] || fail "--version exited with $code"
grep -qE '^camera_tool [0-9]+\.[0-9]+\.[0-9]+$' <<< "$out" || fail "--version printed: $out"

# Unknown arguments are still ignored rather than taken for a request for help:
# the tool goes on to start, and without a display it does not exit 0.
out=$(WAIT=5 run --no-such-option help version 2>&1)
code=$?
[ "$code" -ne 0 ] || fail "unknown arguments were answered like --help: $out"
grep -qF "Usage:" <<< "$out" && fail "unknown arguments printed the usage"
echo "PASS"
