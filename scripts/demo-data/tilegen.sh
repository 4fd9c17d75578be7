#!/usr/bin/env bash
# Demo for the tile pyramid generator: the demo town GeoSet "Карта/town.gst" in the working folder,
# to open with "Открыть GeoSet". A conversion writes its archives beside the program, into
# <build-dir>/bin/Импорт/<prefix>/.
# Usage: scripts/demo-data/tilegen.sh <demo-dir> <build-dir>
set -euo pipefail
demo=${1:?usage: tilegen.sh <demo-dir> <build-dir>}
build=${2:?usage: tilegen.sh <demo-dir> <build-dir>}
bash "$(dirname "$0")/geoset/make.sh" "$demo/Карта" "$build"
