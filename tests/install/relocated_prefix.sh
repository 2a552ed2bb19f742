#!/usr/bin/env bash
# Installs the build into a temporary prefix with the simulator component, moves
# the prefix, and starts the installed tool from an unrelated working folder on
# the simulated world's camera: it must find its runtime stand-in, device module
# and assets inside the moved prefix (never in the build tree), show the start
# page, load the controller models and show the camera's picture. Then an
# install without the simulator component lists no simulated camera.
# Starts an X server of its own (Xvfb), on a display number the server picks.
set -u
BUILD_DIR=$(cd "$1" && pwd)
OUT_DIR=${2:-$(mktemp -d)}
rm -rf "$OUT_DIR"
mkdir -p "$OUT_DIR"
WORK=$(mktemp -d "${TMPDIR:-/tmp}/ct_install_XXXXXX")
TOOL_PID=
XVFB_PID=
cleanup() {
    [ -n "$TOOL_PID" ] && kill "$TOOL_PID" 2>/dev/null
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

# The server writes the number it took once it listens.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3> "$WORK/display" > /dev/null 2>&1 &
XVFB_PID=$!
for _ in $(seq 1 100); do
    grep -q '^[0-9]' "$WORK/display" 2>/dev/null && break
    kill -0 "$XVFB_PID" 2>/dev/null || fail "Xvfb did not start"
    sleep 0.1
done
grep -q '^[0-9]' "$WORK/display" || fail "Xvfb named no display"
export DISPLAY=":$(head -1 "$WORK/display")"
unset XAUTHORITY
unset LIBKST_DLL_DIR CT_ASSET_DIR CT_DEVICE_MODULE_DIR LD_LIBRARY_PATH CT_SIM_CONTROL

for component in tool simulator; do
    cmake --install "$BUILD_DIR" --prefix "$WORK/staged" --component "$component" > "$OUT_DIR/install_$component.log" \
        || fail "cmake --install --component $component"
done
mv "$WORK/staged" "$WORK/moved"
PREFIX=$WORK/moved
for file in bin/camera_tool bin/camera_tool_crash_reporter bin/ct_simctl bin/ct_headset_service \
            lib/camera_tool/LibKSTRT64_1.so lib/camera_tool/libct_sim_world.so lib/camera_tool/libct_sim_devices.so \
            lib/camera_tool/libsl_zed64.so share/camera_tool/Verdell.xml share/camera_tool/in_VID5.xml \
            share/applications/camera_tool.desktop share/man/man1/camera_tool.1.gz; do
    [ -e "$PREFIX/$file" ] || fail "$file is not installed"
done

# Every run path of the installed files is relative to the file itself.
while IFS= read -r -d '' file; do
    head -c 4 "$file" | grep -q 'ELF' || continue
    paths=$(readelf -d "$file" | sed -n 's/.*(\(RPATH\|RUNPATH\)).*\[\(.*\)\]/\2/p')
    for path in $(tr ':' ' ' <<< "$paths"); do
        case "$path" in
            '$ORIGIN'*) ;;
            *) fail "${file#$PREFIX/} has the run path $path" ;;
        esac
    done
    readelf -d "$file" | grep -qF "$BUILD_DIR" && fail "${file#$PREFIX/} names the build tree"
done < <(find "$PREFIX" -type f -print0)

# The working folder holds nothing of the tool's.
mkdir -p "$WORK/elsewhere"
cd "$WORK/elsewhere" || fail "no working folder"
"$PREFIX/bin/camera_tool" --virtual-camera > "$OUT_DIR/tool.log" 2>&1 &
TOOL_PID=$!
WID=$(timeout 30 xdotool search --sync --onlyvisible --name "Kestra Camera Calibration Tool" | head -1)
[ -n "$WID" ] || { cat "$OUT_DIR/tool.log"; fail "the window did not appear"; }
sleep 2
import -window "$WID" "$OUT_DIR/start_page.png"

grep -q "loaded runtime library $PREFIX/bin/../lib/camera_tool/LibKSTRT64_1.so" "$OUT_DIR/tool.log" \
    || fail "the runtime stand-in was not loaded from the moved prefix"
grep -q "Success loading $PREFIX/bin/../share/camera_tool/Verdell.xml" "$OUT_DIR/tool.log" \
    || fail "the assets were not found in the moved prefix"
grep -qE "Controller models: 4 left and 4 right parts from $PREFIX/bin/../share/camera_tool/" "$OUT_DIR/tool.log" \
    || fail "the controller models did not load"

# The start page: the panel at the window's left shows its text and buttons.
stats=$(convert "$OUT_DIR/start_page.png" -crop 360x80+0+0 +repage -colorspace Gray \
        -format "%[fx:standard_deviation]" info:)
awk -v s="$stats" 'BEGIN { exit !(s > 0.02) }' || fail "the start page looks blank (deviation $stats)"

# On to the camera: its picture comes from the module in the moved prefix.
click() {
    xdotool mousemove --window "$WID" "$1" "$2"
    sleep 0.3
    xdotool click 1
    sleep 0.7
}
click 60 57    # page 0: "Calibrate Camera"
click 30 57    # page 1: "Next" below the camera list
click 30 56    # page 2: "Next" below the camera identity
click 30 80    # page 3: "Next" below the image size
image_shown() {
    import -window root "$OUT_DIR/camera.png"
    local geometry x y w h stats
    geometry=$(xdotool getwindowgeometry "$WID")
    x=$(echo "$geometry" | sed -n 's/.*Position: \([0-9]*\),.*/\1/p')
    y=$(echo "$geometry" | sed -n 's/.*Position: [0-9]*,\([0-9]*\).*/\1/p')
    w=$(echo "$geometry" | sed -n 's/.*Geometry: \([0-9]*\)x.*/\1/p')
    h=$(echo "$geometry" | sed -n 's/.*Geometry: [0-9]*x\([0-9]*\).*/\1/p')
    [ "${w:-0}" -gt 640 ] || return 1
    stats=$(convert "$OUT_DIR/camera.png" -crop "$((w - 640))x$((h / 2))+$((x + 640))+$((y + h / 4))" +repage \
            -colorspace Gray -format "%[fx:mean] %[fx:standard_deviation]" info:)
    awk -v m="${stats% *}" -v s="${stats#* }" 'BEGIN { exit !(m < 0.97 && s > 0.02) }'
}
SHOWN=0
for _ in $(seq 1 20); do
    if image_shown; then SHOWN=1; break; fi
    sleep 1
done
[ "$SHOWN" -eq 1 ] || fail "no camera image from the simulated camera"
grep -q "SETUP: 0) Virtual Camera" "$OUT_DIR/tool.log" || fail "the simulated camera was not listed"

xdotool key --window "$WID" ctrl+Escape
for _ in $(seq 1 50); do
    kill -0 "$TOOL_PID" 2>/dev/null || break
    sleep 0.2
done
kill -0 "$TOOL_PID" 2>/dev/null && fail "Control+Escape did not end the installed tool"
wait "$TOOL_PID"
CODE=$?
TOOL_PID=
[ "$CODE" -eq 0 ] || fail "the installed tool exited with $CODE"

# Without the simulator component the same command line lists no simulated
# camera. The runtime stand-in comes from the build tree through the override
# (the build tree's module beside it is not on the module search path).
cmake --install "$BUILD_DIR" --prefix "$WORK/bare" --component tool > "$OUT_DIR/install_bare.log" \
    || fail "cmake --install --component tool"
[ -e "$WORK/bare/lib/camera_tool" ] && fail "the tool component installed the private library folder"
LIBKST_DLL_DIR="$BUILD_DIR/bin" "$WORK/bare/bin/camera_tool" --virtual-camera > "$OUT_DIR/bare.log" 2>&1 &
TOOL_PID=$!
WID=$(timeout 30 xdotool search --sync --onlyvisible --name "Kestra Camera Calibration Tool" | head -1)
[ -n "$WID" ] || { cat "$OUT_DIR/bare.log"; fail "the window of the bare install did not appear"; }
sleep 1
grep -q "No simulated cameras: libct_sim_devices.so is not installed" "$OUT_DIR/bare.log" \
    || fail "the bare install did not say that the simulated cameras are missing"
xdotool key --window "$WID" ctrl+Escape
for _ in $(seq 1 50); do
    kill -0 "$TOOL_PID" 2>/dev/null || break
    sleep 0.2
done
kill -0 "$TOOL_PID" 2>/dev/null && fail "Control+Escape did not end the bare install"
TOOL_PID=
echo "PASS"
