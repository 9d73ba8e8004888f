#!/usr/bin/env bash
# Draws the files the launcher ships as resources: the three button-prompt
# icon sets (17 icons of 256x256 with transparency each), the title-logo
# replacement texture (1024x512) with ImageMagick, and the background music
# (a short synthesised loop, Ogg Vorbis) with SoX.
# Usage: make-shipped.sh OUTPUT_FOLDER
set -euo pipefail
out=$1
mkdir -p "$out/prompts/ps_fullsolid" "$out/prompts/ps_solid" "$out/prompts/ps_outline" "$out/textures"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fonts=/usr/share/fonts/truetype/dejavu
serif_bold=$fonts/DejaVuSerif-Bold.ttf
sans=$fonts/DejaVuSans.ttf
sans_bold=$fonts/DejaVuSans-Bold.ttf
for font in "$serif_bold" "$sans" "$sans_bold"; do
  [[ -f $font ]] || { echo "make-shipped.sh: missing font $font (fonts-dejavu-core)" >&2; exit 1; }
done

light='#ececec'
dark='#1d1f24'
declare -A symbol_colour=([Cross]='#7aa7ff' [Circle]='#ff6b6b' [Square]='#f2a2d2' [Triangle]='#4fd1a5')

# The outline of each icon's body, as ImageMagick draw primitives.
body_of() {
  case $1 in
    L1 | R1) echo "roundrectangle 20,70 236,186 40,40" ;;
    L2 | R2) echo "roundrectangle 44,28 212,228 64,64" ;;
    Create | Options) echo "roundrectangle 58,90 198,166 38,38" ;;
    *) echo "circle 128,128 128,16" ;;
  esac
}

# Arrow heads around a stick: n, e, s, w.
arrows_of() {
  local heads=""
  [[ $1 == *n* ]] && heads+="polygon 128,30 108,58 148,58 "
  [[ $1 == *s* ]] && heads+="polygon 128,226 108,198 148,198 "
  [[ $1 == *w* ]] && heads+="polygon 30,128 58,108 58,148 "
  [[ $1 == *e* ]] && heads+="polygon 226,128 198,108 198,148 "
  echo "$heads"
}

# draw_icon STYLE NAME: one icon into prompts/ps_STYLE/NAME.png.
draw_icon() {
  local style=$1 name=$2
  local body fill stroke ink
  body=$(body_of "$name")
  case $style in
    fullsolid) fill=$light stroke=none ink=$dark ;;
    solid) fill=$dark stroke=$light ink=$light ;;
    outline) fill=none stroke=$light ink=$light ;;
  esac
  local colour=${symbol_colour[$name]:-$ink}
  [[ $style == fullsolid && -z ${symbol_colour[$name]:-} ]] && colour=$dark
  local args=(-size 256x256 xc:none -fill "$fill" -stroke "$stroke" -strokewidth 12 -draw "$body")
  local width=18
  [[ $style == outline ]] && width=14
  local symbol=(-fill none -stroke "$colour" -strokewidth "$width")
  case $name in
    Cross) args+=("${symbol[@]}" -draw "line 86,86 170,170" -draw "line 170,86 86,170") ;;
    Circle) args+=("${symbol[@]}" -draw "circle 128,128 128,80") ;;
    Square) args+=("${symbol[@]}" -draw "rectangle 86,86 170,170") ;;
    Triangle) args+=("${symbol[@]}" -draw "polygon 128,76 180,166 76,166") ;;
    L1 | R1 | L2 | R2)
      args+=(-stroke none -fill "$colour" -font "$sans_bold" -pointsize 86 -gravity center
        -annotate +0+4 "$name") ;;
    Create) args+=(-stroke "$colour" -strokewidth 8 -draw "line 104,112 104,144"
      -draw "line 128,112 128,144" -draw "line 152,112 152,144") ;;
    Options) args+=(-stroke "$colour" -strokewidth 8 -draw "line 100,110 156,110"
      -draw "line 100,128 156,128" -draw "line 100,146 156,146") ;;
    *)
      local letter=${name:0:1} heads="" ring=""
      case $name in
        *All) heads=$(arrows_of nesw) ;;
        *Left-Right) heads=$(arrows_of ew) ;;
        *Up-Down) heads=$(arrows_of ns) ;;
        *Click) ring="circle 128,128 128,62" ;;
      esac
      [[ -n $ring ]] && args+=(-fill none -stroke "$colour" -strokewidth 8 -draw "$ring")
      [[ -n $heads ]] && args+=(-stroke none -fill "$colour" -draw "$heads")
      args+=(-stroke none -fill "$colour" -font "$sans_bold" -pointsize 96 -gravity center
        -annotate +0+6 "$letter") ;;
  esac
  convert "${args[@]}" -depth 8 -define png:color-type=6 "$out/prompts/ps_$style/$name.png"
}

names=(Circle Create Cross L1 L2 "Left Stick All" "Left Stick Click" "Left Stick Left-Right" Options
  R1 R2 "Right Stick Click" "Right Stick Left-Right" "Right Stick Up-Down" "Right Stick" Square
  Triangle)
for style in fullsolid solid outline; do
  for name in "${names[@]}"; do draw_icon "$style" "$name"; done
done

# Title logo replacement: the name in brass over a soft shadow, on transparency.
convert -size 1024x512 xc:none \
  -font "$serif_bold" -pointsize 134 -kerning 2 \
  -fill 'rgba(0,0,0,0.8)' -annotate +46+286 'TARNWELL' -blur 0x9 \
  \( -size 1024x512 xc:none -font "$serif_bold" -pointsize 134 -kerning 2 \
     -fill white -annotate +38+276 'TARNWELL' \
     \( -size 1024x512 gradient:'#f4dc9c'-'#8c5a22' \) -compose srcin -composite \) \
  -compose over -composite \
  -font "$serif_bold" -pointsize 134 -kerning 2 -fill none -stroke '#3a2410' -strokewidth 3 \
  -annotate +38+276 'TARNWELL' \
  -stroke none -fill 'rgba(232,200,130,0.85)' -draw "rectangle 44,316 980,322" \
  -font "$sans" -pointsize 56 -kerning 20 -fill 'rgba(0,0,0,0.8)' -annotate +50+404 'RECOMPILATION' \
  -fill '#dfe5ea' -annotate +46+400 'RECOMPILATION' \
  -depth 8 -define png:color-type=6 "$out/textures/6E42BC7CF738BCF0.png"

# Music: a slow arpeggio in A minor (Am, F, C, G), plucked, with reverb; about
# 16 seconds that loop.
notes=(A3 C4 E4 A4 F3 A3 C4 F4 C3 E3 G3 C4 G3 B3 D4 G4)
parts=()
for i in "${!notes[@]}"; do
  sox -q -n -r 44100 -c 1 "$work/note$i.wav" synth 1.0 pluck "${notes[$i]}" fade 0 1.0 0.6
  parts+=("$work/note$i.wav")
done
sox -q "${parts[@]}" "$work/melody.wav"
sox -q "$work/melody.wav" -c 2 -C 3 "$out/music.ogg" gain -6 reverb 60 50 80 fade 0.3 -0 0.5

# The resource lines, in the order of the launcher's table of shipped files
# (ids 300 to 354) and the music (202).
{
  echo "// Generated by make-shipped.sh: the shipped files and the music."
  id=300
  for style in fullsolid solid outline; do
    for name in "${names[@]}"; do
      echo "$id RCDATA \"prompts/ps_$style/$name.png\""
      id=$((id + 1))
    done
  done
  echo "351 RCDATA \"texts/LICENSE-icons.txt\""
  echo "352 RCDATA \"texts/prompts-README.txt\""
  echo "353 RCDATA \"textures/6E42BC7CF738BCF0.png\""
  echo "354 RCDATA \"texts/textures-README.txt\""
  echo "202 RCDATA \"music.ogg\""
} >"$out/shipped.rc"
