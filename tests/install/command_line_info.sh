#!/usr/bin/env bash
# camera_tool --help and --version print and exit 0 before anything starts:
# without a display, and without opening a window or the runtime.
set -u
TOOL=$1
fail() { echo "FAIL: $*"; exit 1; }

run() {
    # No display and no runtime: a tool that started would fail or hang here.
    env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER LIBKST_DLL_DIR=/nonexistent timeout -k 2 "${WAIT:-10}" "$TOOL" "$@"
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

# An argument that is no option is named, with the usage, and ends the tool
# with 2 before anything starts; known options beside it do not save it.
for bad in --no-such-option help tarsa_ip; do
    out=$(run --virtual-camera "$bad" 2>&1 >/dev/null)
    code=$?
    [ "$code" -eq 2 ] || fail "$bad: exit code $code, not 2: $out"
    grep -qF "unknown option '$bad'" <<< "$out" || fail "$bad is not named: $out"
    grep -qF "Usage:" <<< "$out" || fail "$bad: no usage printed"
done

# Known options pass; without a display the tool says so in one line, before
# anything starts, and ends with 1.
out=$(WAIT=5 run tarsa_port=1 --virtual-camera=zed 2>&1)
code=$?
[ "$code" -eq 1 ] || fail "known options without a display: exit code $code: $out"
[ "$out" = "camera_tool: cannot open a window: no display (DISPLAY is not set)" ] ||
    fail "without a display the tool printed: $out"
echo "PASS"
