#!/usr/bin/env bash
# Renders the icon's PNG sizes from the SVG (rsvg-convert from librsvg2-bin).
# The PNGs are committed; run this after changing the SVG.
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 32 48 64 128 256; do
  mkdir -p "${size}x${size}"
  rsvg-convert -w "$size" -h "$size" -o "${size}x${size}/corvane-enterprise.png" corvane-enterprise.svg
done
