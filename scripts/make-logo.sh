#!/usr/bin/env bash
# Draws the maker's logo, shared/KORVO_LOGO.png: "KORVO" in DejaVu Sans Mono
# Bold over a rule and "AUDIO", bright on a transparent 2400 x 1350 canvas.
# Needs imagemagick and fonts-dejavu-core (scripts/setup.sh installs both).
# The output carries no time stamps, so running it again gives the same bytes.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="${1:-$root/shared/KORVO_LOGO.png}"
fonts=/usr/share/fonts/truetype/dejavu
bold="$fonts/DejaVuSansMono-Bold.ttf"
book="$fonts/DejaVuSansMono.ttf"

for f in "$bold" "$book"; do
    [[ -r "$f" ]] || { echo "missing font $f (apt-get install fonts-dejavu-core)" >&2; exit 1; }
done

# Debian's own binary, whatever else sits earlier on PATH.
convert=/usr/bin/convert
[[ -x "$convert" ]] || convert="$(command -v convert)"

"$convert" -size 2400x1350 xc:none \
    -gravity north \
    -font "$bold" -pointsize 640 -fill '#e1e8df' -annotate +0+170 'KORVO' \
    -fill '#bad9b1' -draw 'rectangle 210,835 2190,851' \
    -font "$book" -pointsize 150 -kerning 60 -annotate +0+905 'AUDIO' \
    -strip -define png:exclude-chunks=date,time,tEXt,zTXt,iTXt \
    -define png:compression-level=9 -interlace none \
    "PNG32:$out"

echo "$out: $(stat -c %s "$out") bytes"
