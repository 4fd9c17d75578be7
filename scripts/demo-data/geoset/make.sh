#!/usr/bin/env bash
# Writes the demo GeoSet "town.gst" (a small made-up town: streets, buildings with house numbers,
# a river and labels, in MapInfo tables) into <folder>, using the maker built in <build-dir>.
# A folder that already holds it is left as it is.
# Usage: scripts/demo-data/geoset/make.sh <folder> <build-dir>
set -euo pipefail
folder=${1:?usage: make.sh <folder> <build-dir>}
build=${2:?usage: make.sh <folder> <build-dir>}
maker="$build/bin/make-demo-geoset"
if [ -f "$folder/town.gst" ]; then
  exit 0
fi
if [ ! -x "$maker" ]; then
  cmake --build "$build" --target make-demo-geoset >/dev/null
fi
mkdir -p "$folder"
"$maker" "$folder" >/dev/null
echo "Demo GeoSet: $folder/town.gst"
