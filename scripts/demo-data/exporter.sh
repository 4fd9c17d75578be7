#!/usr/bin/env bash
# Demo for the address exporter: the demo town GeoSet "Карта/town.gst" in the working folder, to
# open with "Открыть GeoSet". Its layer "Дома" holds the buildings with street, house number and
# building part to export; the saved file goes wherever the save dialog points (the working folder
# by default).
# Usage: scripts/demo-data/exporter.sh <demo-dir> <build-dir>
set -euo pipefail
demo=${1:?usage: exporter.sh <demo-dir> <build-dir>}
build=${2:?usage: exporter.sh <demo-dir> <build-dir>}
bash "$(dirname "$0")/geoset/make.sh" "$demo/Карта" "$build"
