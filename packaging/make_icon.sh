#!/usr/bin/env bash
# Renders packaging/camera_tool_256.png, the bitmap twin of camera_tool.svg, with
# ImageMagick's drawing primitives (this ImageMagick reads no SVG). Run it after
# changing the drawing and commit both files.
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The calibration board seen through the lens: a 5 x 5 board cut to a circle.
squares=""
for row in 0 1 2 3 4; do
  for col in 0 1 2 3 4; do
    if [ $(((row + col) % 2)) -eq 0 ]; then
      x=$((col * 20)); y=$((row * 20))
      squares+=" rectangle $x,$y $((x + 19)),$((y + 19))"
    fi
  done
done
convert -size 100x100 xc:white -fill '#1b2b36' -draw "$squares" "$tmp/board.png"
convert -size 100x100 xc:black -fill white -draw "circle 50,50 50,0" "$tmp/mask.png"
convert "$tmp/board.png" "$tmp/mask.png" -alpha off -compose CopyOpacity -composite "$tmp/lens.png"

convert -size 256x256 xc:none \
  -fill '#2d5d7b' -draw "roundrectangle 8,8 247,247 40,40" \
  -fill '#e8edf1' -draw "roundrectangle 30,74 193,201 18,18" \
  -fill '#e8edf1' -draw "roundrectangle 52,52 107,81 8,8" \
  -fill '#c9d3db' -draw "polygon 194,110 234,86 234,190 194,166" \
  -fill '#1b2b36' -draw "circle 112,138 112,80" \
  "$tmp/lens.png" -geometry +62+88 -compose Over -composite \
  -fill none -stroke '#e5484d' -strokewidth 5 -draw "circle 122,128 122,119" \
  -stroke none -fill '#e5484d' -draw "circle 176,94 176,87" \
  -strip -depth 8 camera_tool_256.png
