#!/usr/bin/env bash
# Builds the OCR language data data/Minecraft10000.traineddata from our own game font faces and
# the training text of training_text.py. The engine reads prepared screenshots (black character
# fill on white, see src/recognition/prepare.h), which is what text2image draws from the font
# itself, so the pages are rendered directly, undegraded, at the game's size (24 px).
# Needs Debian's tesseract-ocr (text2image and the legacy training tools come with it).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
lang=Minecraft10000
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/fonts" "$work/fccache" "$work/fc"
cp "$root"/data/minecraft.ttf "$root"/data/minecraftbold.ttf "$root"/data/minecraftitalic.ttf "$work/fonts/"
# text2image writes a fonts.conf of its own into the working folder, so ours lives elsewhere.
cat > "$work/fc/fonts.conf" <<CONF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig><dir>$work/fonts</dir><cachedir>$work/fccache</cachedir></fontconfig>
CONF
export FONTCONFIG_FILE="$work/fc/fonts.conf"
# The legacy tools are single-threaded; the engine's own threads only add noise here.
export OMP_THREAD_LIMIT=1

python3 "$root/tools/ocr/training_text.py" > "$work/training.txt"
cmp -s "$work/training.txt" "$root/tools/ocr/training.txt" ||
  echo "note: tools/ocr/training.txt differs from the generator's output" >&2

cd "$work"
faces=("MinecraftRus:Minecraft Rus Regular" "MinecraftRusBold:Minecraft Rus Regular, Bold"
       "MinecraftRusItalic:Minecraft Rus Regular, Italic")
: > font_properties
for entry in "${faces[@]}"; do
  name=${entry%%:*} face=${entry#*:}
  base="$lang.$name.exp0"
  text2image --text training.txt --outputbase "$base" --font "$face" --fonts_dir "" \
    --ptsize 24 --resolution 72 --degrade_image=false --xsize 1800 --ysize 1000 --margin 40 \
    --leading 14 >text2image.log 2>&1 || { cat text2image.log >&2; exit 1; }
  tesseract "$base.tif" "$base" --psm 6 box.train >/dev/null 2>&1
  case $name in
    *Bold) echo "$name 0 1 0 0 0" >> font_properties ;;
    *Italic) echo "$name 1 0 0 0 0" >> font_properties ;;
    *) echo "$name 0 0 0 0 0" >> font_properties ;;
  esac
done

unicharset_extractor ./*.box >/dev/null 2>&1
shapeclustering -F font_properties -U unicharset -O "$lang.unicharset" ./*.tr >/dev/null 2>&1
mftraining -F font_properties -U unicharset -O "$lang.unicharset" ./*.tr >/dev/null 2>&1
cntraining ./*.tr >/dev/null 2>&1
for part in inttemp pffmtable normproto shapetable; do mv "$part" "$lang.$part"; done
combine_tessdata "$lang." >/dev/null 2>&1
cp "$lang.traineddata" "$root/data/$lang.traineddata"
echo "wrote data/$lang.traineddata ($(stat -c %s "$root/data/$lang.traineddata") bytes)"
