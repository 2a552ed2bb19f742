#!/usr/bin/env bash
# Whole-program run on the stand-ins: starts the tool with the virtual camera,
# clicks from the start page through camera choice and image size, checks that
# the camera image appears in the window, and ends the tool with Control+Escape.
# Needs an X display (the test command runs ctest under Xvfb).
set -u
BIN_DIR=$1
OUT_DIR=${2:-$(mktemp -d)}
mkdir -p "$OUT_DIR"
fail() { echo "FAIL: $*"; [ -n "${TOOL_PID:-}" ] && kill "$TOOL_PID" 2>/dev/null; exit 1; }

[ -n "${DISPLAY:-}" ] || fail "no X display"
cd "$BIN_DIR" || fail "no bin folder"
./camera_tool --virtual-camera > "$OUT_DIR/tool.log" 2>&1 &
TOOL_PID=$!

WID=$(timeout 30 xdotool search --sync --onlyvisible --name "Kestra Camera Calibration Tool" | head -1)
[ -n "$WID" ] || fail "the window did not appear"

# Clicks a point of the panel (window coordinates) and lets a few frames pass.
click() {
    xdotool mousemove --window "$WID" "$1" "$2"
    sleep 0.3
    xdotool click 1
    sleep 0.7
}
shot() { import -window root "$OUT_DIR/$1.png"; }

sleep 1
click 60 57    # page 0: "Calibrate Camera"
click 30 57    # page 1: "Next" below the camera list
click 30 56    # page 2: "Next" below the camera identity
click 30 80    # page 3: "Next" below the image size
# The window now shows the panel and the camera image to its right. The image
# area must come to hold the camera's picture, not the white background.
image_shown() {
    shot camera
    local geometry x y w h crop stats
    geometry=$(xdotool getwindowgeometry "$WID")
    x=$(echo "$geometry" | sed -n 's/.*Position: \([0-9]*\),.*/\1/p')
    y=$(echo "$geometry" | sed -n 's/.*Position: [0-9]*,\([0-9]*\).*/\1/p')
    w=$(echo "$geometry" | sed -n 's/.*Geometry: \([0-9]*\)x.*/\1/p')
    h=$(echo "$geometry" | sed -n 's/.*Geometry: [0-9]*x\([0-9]*\).*/\1/p')
    [ "${w:-0}" -gt 640 ] || { echo "window ${w:-?} wide"; return 1; }
    crop="$((w - 640))x$((h / 2))+$((x + 640))+$((y + h / 4))"
    stats=$(convert "$OUT_DIR/camera.png" -crop "$crop" +repage -colorspace Gray \
            -format "%[fx:mean] %[fx:standard_deviation]" info:)
    echo "image area $crop: mean ${stats% *}, deviation ${stats#* }"
    awk -v m="${stats% *}" -v s="${stats#* }" 'BEGIN { exit !(m < 0.97 && s > 0.02) }'
}
SHOWN=0
for _ in $(seq 1 20); do
    if image_shown; then SHOWN=1; break; fi
    sleep 1
done
[ "$SHOWN" -eq 1 ] || fail "no camera image in the image area"

xdotool key --window "$WID" ctrl+Escape
for _ in $(seq 1 50); do
    kill -0 "$TOOL_PID" 2>/dev/null || break
    sleep 0.2
done
kill -0 "$TOOL_PID" 2>/dev/null && fail "Control+Escape did not end the tool"
wait "$TOOL_PID"
CODE=$?
[ "$CODE" -eq 0 ] || fail "exit code $CODE"
echo "PASS"
