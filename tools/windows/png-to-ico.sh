#!/bin/sh
# Wraps a square PNG of at most 256 pixels in a Windows icon file: one directory entry whose
# image is the PNG itself, as icons hold them since Windows Vista.
#   png-to-ico.sh <in.png> <out.ico>
set -eu
in=$1 out=$2
# Width and height from the IHDR chunk (big-endian, bytes 16 to 23).
width=$(od -An -tu1 -j16 -N4 "$in" | awk '{print $1*16777216 + $2*65536 + $3*256 + $4}')
height=$(od -An -tu1 -j20 -N4 "$in" | awk '{print $1*16777216 + $2*65536 + $3*256 + $4}')
size=$(wc -c <"$in")
[ "$width" -le 256 ] && [ "$height" -le 256 ] || { echo "$in: larger than 256 pixels" >&2; exit 1; }
byte() { printf "\\$(printf '%03o' "$(($1 & 255))")"; }
le16() { byte "$1"; byte "$(($1 >> 8))"; }
le32() { le16 "$(($1 & 65535))"; le16 "$(($1 >> 16))"; }
{
  le16 0; le16 1; le16 1                             # reserved, type icon, one image
  byte "$((width % 256))"; byte "$((height % 256))"  # 256 is written as 0
  byte 0; byte 0                                     # no palette, reserved
  le16 1; le16 32                                    # planes, bits per pixel
  le32 "$size"; le32 22                              # image size, offset after this header
  cat "$in"
} >"$out.partial"
mv "$out.partial" "$out"
