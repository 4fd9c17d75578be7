#!/usr/bin/env bash
# Demo for the address exporter: the demo town GeoSet "Карта/town.gst" in the working folder, to
# open with "Открыть GeoSet". Its layer "Дома" holds the buildings with street, house number and
# building part to export; the saved file goes wherever the save dialog points (the working folder
# by default).
# Usage: scripts/demo-data/exporter.sh <demo-dir> <build-dir>
set -euo pipefail
demo=${1:?usage: exporter.sh <demo-dir> <build-dir>}
build=${2:?usage: exporter.sh <demo-dir> <build-dir>}
root=$(cd "$(dirname "$0")/../.." && pwd)
maker="$root/scripts/demo-data/geoset/make.sh"
if [ -f "$demo/Карта/town.gst" ]; then
  exit 0
fi
if [ ! -f "$maker" ]; then
  echo "exporter.sh: the demo GeoSet maker $maker is missing" >&2
  exit 1
fi
bash "$maker" "$demo/Карта" "$build" >/dev/null
echo "Demo GeoSet: $demo/Карта/town.gst"
