#!/usr/bin/env bash
# Renders logo.png from logo.svg (Debian package librsvg2-bin). The PNG is kept in the tree so that
# building needs no renderer; run this after changing the SVG.
set -euo pipefail
cd "$(dirname "$0")"
rsvg-convert -w 256 -h 256 logo.svg -o logo.png
