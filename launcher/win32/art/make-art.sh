#!/usr/bin/env bash
# Draws the launcher's pictures with ImageMagick: the background (1280x720),
# the logo (1280x720 with transparency) and the application icon.
# Usage: make-art.sh OUTPUT_FOLDER
set -euo pipefail
out=$1
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Fonts of fonts-dejavu-core (scripts/setup installs it).
fonts=/usr/share/fonts/truetype/dejavu
serif_bold=$fonts/DejaVuSerif-Bold.ttf
sans=$fonts/DejaVuSans.ttf
sans_bold=$fonts/DejaVuSans-Bold.ttf
for font in "$serif_bold" "$sans" "$sans_bold"; do
  [[ -f $font ]] || { echo "make-art.sh: missing font $font (fonts-dejavu-core)" >&2; exit 1; }
done

# Stars: a fixed pseudo-random field, so every build draws the same sky.
awk 'BEGIN {
  seed = 20240611
  for (i = 0; i < 260; ++i) {
    seed = (seed * 1103515245 + 12345) % 2147483648; x = int(seed / 65536) % 1280
    seed = (seed * 1103515245 + 12345) % 2147483648; y = int(seed / 65536) % 400
    seed = (seed * 1103515245 + 12345) % 2147483648; b = 60 + int(seed / 65536) % 170
    r = (int(seed / 65536) % 9 == 0) ? 1.4 : 0.7
    printf "fill rgba(230,235,255,%.2f) circle %d,%d %d,%.1f\n", b / 255, x, y, x, y + r
  }
}' >"$work/stars.mvg"

# Background: night sky over a mountain tarn, the far shore mirrored in the water.
convert -size 1280x460 gradient:'#070b14'-'#1f3a4c' "$work/sky.png"
convert "$work/sky.png" -draw "$(cat "$work/stars.mvg")" \
  \( -size 1280x460 xc:none -fill 'rgba(200,215,235,0.22)' -draw "circle 1010,110 1010,170" \
     -blur 0x40 \) -compose over -composite \
  -fill '#e9eef2' -draw "circle 1010,110 1010,136" \
  -fill '#1a2f40' -draw "circle 996,102 996,126" \
  -fill '#132330' -draw "polygon 0,460 0,300 90,250 170,290 260,200 340,262 420,230 520,300 600,240 700,170 790,238 880,210 980,280 1060,230 1150,272 1280,220 1280,460" \
  -fill '#0b1620' -draw "polygon 0,460 0,360 120,330 210,372 330,318 450,380 560,350 650,392 760,340 880,386 990,352 1100,392 1200,360 1280,372 1280,460" \
  "$work/land.png"
convert "$work/land.png" -flip -crop 1280x260+0+0 +repage \
  -fill '#0a1a26' -colorize 25% -blur 0x2 \
  \( -size 1280x260 gradient:'rgba(0,0,0,0.1)'-'rgba(0,0,0,0.7)' \) -compose over -composite \
  "$work/water.png"
convert -size 1280x720 xc:black "$work/land.png" -geometry +0+0 -composite \
  "$work/water.png" -geometry +0+460 -composite \
  -fill 'rgba(200,215,230,0.18)' -draw "rectangle 0,459 1280,461" \
  -fill 'rgba(233,238,242,0.22)' -draw "rectangle 985,500 1035,501" \
  -fill 'rgba(233,238,242,0.16)' -draw "rectangle 975,522 1045,523" \
  -fill 'rgba(233,238,242,0.12)' -draw "rectangle 990,548 1030,549" \
  -fill 'rgba(233,238,242,0.08)' -draw "rectangle 980,580 1040,581" \
  \( -size 1280x720 radial-gradient:'rgba(0,0,0,0)'-'rgba(0,0,0,0.65)' \) -compose multiply -composite \
  -alpha off -depth 8 -define png:color-type=2 "$out/background.png"

# Logo: the name in brass over a soft dark shadow, a thin rule and the subtitle.
convert -size 1280x720 xc:none \
  -font "$serif_bold" -pointsize 168 -kerning 6 \
  -fill 'rgba(0,0,0,0.85)' -annotate +56+296 'TARNWELL' -blur 0x10 \
  \( -size 1280x720 xc:none -font "$serif_bold" -pointsize 168 -kerning 6 \
     -fill white -annotate +48+284 'TARNWELL' \
     \( -size 1280x720 gradient:'#f4dc9c'-'#8c5a22' \) -compose srcin -composite \) \
  -compose over -composite \
  -font "$serif_bold" -pointsize 168 -kerning 6 -fill none -stroke '#3a2410' -strokewidth 3 \
  -annotate +48+284 'TARNWELL' \
  -stroke none -fill 'rgba(232,200,130,0.85)' -draw "rectangle 54,330 1190,336" \
  -font "$sans" -pointsize 64 -kerning 22 -fill 'rgba(0,0,0,0.8)' -annotate +60+428 'RECOMPILATION' \
  -fill '#dfe5ea' -annotate +56+424 'RECOMPILATION' \
  -depth 8 -define png:color-type=6 "$out/logo.png"

# Icon: a dark rounded tile with a brass ring and the initial.
convert -size 256x256 xc:none \
  -fill '#10202c' -draw "roundrectangle 8,8 247,247 44,44" \
  -fill none -stroke '#c89a4e' -strokewidth 14 -draw "circle 128,128 128,34" \
  -stroke none -fill '#f0d58e' -font "$sans_bold" -pointsize 150 -gravity center -annotate +0+4 'T' \
  "$work/icon-256.png"
convert "$work/icon-256.png" -depth 8 -define icon:auto-resize=256,64,48,32,16 "$out/PlayTarnwell.ico"
