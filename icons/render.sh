#!/usr/bin/env bash
# Renders icon.svg into the committed icon set (Debian: librsvg2-bin, icnsutils, icoutils).
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
render() { rsvg-convert --width "$1" --height "$1" --format png icon.svg --output "$2"; }
render 32 32x32.png
render 128 128x128.png
render 256 128x128@2x.png
for size in 16 32 48 128 256 512; do render "$size" "$tmp/$size.png"; done
png2icns icon.icns "$tmp/16.png" "$tmp/32.png" "$tmp/48.png" "$tmp/128.png" "$tmp/256.png" "$tmp/512.png" >/dev/null
icotool --create --output icon.ico "$tmp/16.png" "$tmp/32.png" "$tmp/48.png" --raw="$tmp/256.png"
