#!/usr/bin/env bash
# Demo for the tile pyramid generator: the demo town GeoSet "Карта/town.gst" in the working folder,
# to open with "Открыть GeoSet". A conversion writes its archives beside the program, into
# <build-dir>/bin/Импорт/<prefix>/.
# Usage: scripts/demo-data/tilegen.sh <demo-dir> <build-dir>
set -euo pipefail
demo=${1:?usage: tilegen.sh <demo-dir> <build-dir>}
build=${2:?usage: tilegen.sh <demo-dir> <build-dir>}
root=$(cd "$(dirname "$0")/../.." && pwd)
maker="$root/scripts/demo-data/geoset/make.sh"
if [ -f "$demo/Карта/town.gst" ]; then
  exit 0
fi
if [ ! -f "$maker" ]; then
  echo "tilegen.sh: the demo GeoSet maker $maker is missing" >&2
  exit 1
fi
bash "$maker" "$demo/Карта" "$build" >/dev/null
echo "Demo GeoSet: $demo/Карта/town.gst"
