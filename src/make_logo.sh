#!/usr/bin/env bash
# Renders logo.png from logo.svg (Debian packages librsvg2-bin and imagemagick). The PNG is kept in the
# tree so that building needs no renderer; run this after changing the SVG. The same pixels are then
# stored with PNG's "sub" row filter, which the program decodes at start-up in about 40% fewer
# instructions than the renderer's own choice of filters.
set -euo pipefail
cd "$(dirname "$0")"
rsvg-convert -w 256 -h 256 logo.svg |
    convert png:- -define png:compression-filter=1 -define png:compression-level=9 \
        -define png:compression-strategy=1 PNG32:logo.png
