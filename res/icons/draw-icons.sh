#!/usr/bin/env bash
# Draws the application icon (a printer with a service wrench) at 32 and 16
# pixels, 16 colours each. Needs ImageMagick. Run from this directory.
set -euo pipefail
convert -size 32x32 xc:none +antialias \
  -stroke '#303030' -strokewidth 1 \
  -fill '#ffffff' -draw 'rectangle 9,2 22,12' \
  -stroke '#a0a0a0' -draw 'line 11,5 20,5' -draw 'line 11,7 20,7' -draw 'line 11,9 17,9' \
  -stroke '#303030' -fill '#c8c8c8' -draw 'roundrectangle 2,11 29,24 3,3' \
  -stroke none -fill '#e8e8e8' -draw 'rectangle 4,12 27,13' \
  -fill '#1e5aa8' -draw 'rectangle 3,17 28,18' \
  -fill '#202020' -draw 'rectangle 7,21 24,22' \
  -fill '#20c040' -draw 'rectangle 24,14 26,15' \
  -stroke '#303030' -fill '#ffffff' -draw 'rectangle 9,22 22,30' \
  -stroke '#a0a0a0' -draw 'line 11,25 20,25' -draw 'line 11,27 18,27' \
  +dither -colors 16 PNG32:vantrel-tool-32.png
convert -size 16x16 xc:none +antialias \
  -stroke '#303030' -strokewidth 1 \
  -fill '#ffffff' -draw 'rectangle 4,0 11,6' \
  -stroke '#a0a0a0' -draw 'line 6,3 9,3' \
  -stroke '#303030' -fill '#c8c8c8' -draw 'rectangle 1,5 14,12' \
  -stroke none -fill '#1e5aa8' -draw 'rectangle 2,8 13,8' \
  -fill '#20c040' -draw 'point 12,6' \
  -fill '#202020' -draw 'rectangle 4,10 11,11' \
  -stroke '#303030' -fill '#ffffff' -draw 'rectangle 4,11 11,15' \
  +dither -colors 16 PNG32:vantrel-tool-16.png
