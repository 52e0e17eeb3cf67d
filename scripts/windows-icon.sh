#!/usr/bin/env bash
# The product's Windows icon from its logo: one .ico holding the sizes that
# Windows shows (16, 20, 24, 32, 40 and 48 pixels for the lists, the taskbar
# and the title bars at 100 to 200 %, 64 and 256 for the large views).
#
#   bash scripts/windows-icon.sh LOGO.png OUTPUT.ico
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: $0 LOGO.png OUTPUT.ico" >&2
  exit 2
fi
command -v convert >/dev/null || { echo "windows-icon: convert is missing (Debian's imagemagick)" >&2; exit 1; }
convert "$1" -background none -define icon:auto-resize=256,64,48,40,32,24,20,16 "ico:$2.tmp"
mv "$2.tmp" "$2"
