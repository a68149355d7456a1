#!/bin/sh
# Makes the macOS application icon from the scalable one.
#
#   scripts/macos-icon.sh ICON.svg OUT.icns     the icon file of the bundle (macOS: iconutil)
#   scripts/macos-icon.sh ICON.svg OUT.iconset  only the pictures it is made of (any system)
#
# The pictures are drawn by rsvg-convert (Homebrew: librsvg), else ImageMagick, else Quick Look
# and sips, which every Mac has.
set -eu

if [ $# -ne 2 ]; then
    echo "usage: $0 ICON.svg OUT.icns|OUT.iconset" >&2
    exit 2
fi
svg=$1
out=$2
[ -r "$svg" ] || { echo "$0: cannot read $svg" >&2; exit 1; }

# One square PNG of the picture, SIZE pixels wide.
draw() { # SIZE OUT.png
    if command -v rsvg-convert >/dev/null 2>&1; then
        rsvg-convert --width="$1" --height="$1" --keep-aspect-ratio --output="$2" "$svg"
    elif command -v magick >/dev/null 2>&1; then
        magick -background none -density 600 "$svg" -resize "$1x$1" "PNG32:$2"
    elif command -v convert >/dev/null 2>&1; then
        convert -background none -density 600 "$svg" -resize "$1x$1" "PNG32:$2"
    elif command -v qlmanage >/dev/null 2>&1 && command -v sips >/dev/null 2>&1; then
        [ -f "$work/large.png" ] || {
            qlmanage -t -s 1024 -o "$work" "$svg" >/dev/null
            mv "$work/$(basename "$svg").png" "$work/large.png"
        }
        sips -z "$1" "$1" "$work/large.png" --out "$2" >/dev/null
    else
        echo "$0: nothing here draws SVG; install librsvg (brew install librsvg)" >&2
        exit 1
    fi
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
case $out in
*.iconset) set_dir=$out ;;
*.icns)
    command -v iconutil >/dev/null 2>&1 || { echo "$0: iconutil (macOS) is needed for $out" >&2; exit 1; }
    set_dir=$work/icon.iconset
    ;;
*) echo "$0: $out should end in .icns or .iconset" >&2; exit 2 ;;
esac
rm -rf "$set_dir"
mkdir -p "$set_dir"

# The names and sizes iconutil expects: each size at 1x and at 2x.
for size in 16 32 128 256 512; do
    draw "$size" "$set_dir/icon_${size}x${size}.png"
    draw $((size * 2)) "$set_dir/icon_${size}x${size}@2x.png"
done

case $out in
*.icns) iconutil -c icns -o "$out" "$set_dir" ;;
esac
