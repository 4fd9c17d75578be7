#!/usr/bin/env bash
# Usage: slicer.sh <demo-dir> <build-dir>
# Writes a small GIF sheet set that the slicer's window defaults re-cut at once: a 2000 x 1934
# pixel map as four 1000 x 967 sheets dalmoor0_00_00.gif ... dalmoor0_01_01.gif (columns from the
# left, rows from the bottom). Pressing "Старт" makes the six sheets dlmr0_*.gif beside them.
set -euo pipefail
demo=$1
mkdir -p "$demo"
cd "$demo"
rm -f dalmoor0_*.gif dlmr0_*.gif

python3 - <<'PY'
import math

W, H, SW, SH = 2000, 1934, 1000, 967
# Palette: land, road, water, park, grid line, built-up block.
colours = [(0xF2, 0xEF, 0xE6), (0x80, 0x80, 0x80), (0x7A, 0xB8, 0xE8), (0xA8, 0xD8, 0x90),
           (0x30, 0x30, 0x30), (0xE0, 0xB0, 0x90)]
rows = []
for y in range(H):  # y from the top of the map
    row = bytearray(W)
    for bx in range(60, W, 200):  # built-up blocks between the roads
        if (y // 200 + bx // 200) % 3 == 0 and 60 <= y % 200 <= 160:
            row[bx:bx + 100] = b"\x05" * 100
    if 20 <= y % 400 <= 140:
        for px in range(900, W, 400):
            row[px:px + 120] = b"\x03" * 120
    river = int(W / 2 + 300 * math.sin(y / 260.0))
    row[max(river - 30, 0):river + 30] = b"\x02" * (min(river + 30, W) - max(river - 30, 0))
    for rx in range(0, W, 200):  # north-south roads
        row[rx:rx + 8] = b"\x01" * 8
    if y % 200 < 8:  # east-west roads
        row[:] = b"\x01" * W
    for gx in (0, SW, W - 1):  # sheet borders, to see the new cut
        row[gx] = 4
    if y in (0, H - 1 - SH, H - 1):
        row[:] = b"\x04" * W
    rows.append(bytes(row))

table = "".join('<Entry c1="%d" c2="%d" c3="%d" c4="255"/>' % c for c in colours)
for c in range(2):
    for r in range(2):
        name = "dalmoor0_%02d_%02d" % (c, r)
        top = H - SH * (r + 1)  # image rows count from the top, sheet rows from the bottom
        with open(name + ".raw", "wb") as f:
            for y in range(top, top + SH):
                f.write(rows[y][c * SW:(c + 1) * SW])
        with open(name + ".vrt", "w") as f:
            f.write('<VRTDataset rasterXSize="%d" rasterYSize="%d">'
                    '<VRTRasterBand dataType="Byte" band="1" subClass="VRTRawRasterBand">'
                    '<ColorInterp>Palette</ColorInterp><ColorTable>%s</ColorTable>'
                    '<SourceFilename relativetoVRT="1">%s.raw</SourceFilename>'
                    '<ImageOffset>0</ImageOffset><PixelOffset>1</PixelOffset><LineOffset>%d</LineOffset>'
                    '</VRTRasterBand></VRTDataset>' % (SW, SH, table, name, SW))
PY

for vrt in dalmoor0_*.vrt; do
  name=${vrt%.vrt}
  gdal_translate -q -of GIF "$vrt" "$name.gif"
  rm -f "$vrt" "$name.raw" "$name.gif.aux.xml"
done
echo "slicer demo: $(ls dalmoor0_*.gif | wc -l) GIF sheets in $demo; press Старт to re-cut them"
