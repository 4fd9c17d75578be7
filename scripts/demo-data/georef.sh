#!/usr/bin/env bash
# Usage: georef.sh <demo-dir> <build-dir>
# Prepares Movrant's working folder: the work tables tiers.DB and data.db (made once; the tie
# points of earlier demo runs stay), the demo sheet pyramid in map/ (demo.inf, grid.dat and three
# levels of GIF sheets of a made-up town spanning 37.30 .. 37.90 E, 55.60 .. 55.90 N) and the demo
# tracking database, registered as the ODBC data source "tracking_demo".
#
# In the program: "Загрузить карту" -> map/demo.inf; "База данных:" tracking_demo, "Номер
# устройства:" 1001, "с:" one day back, "Загрузить маршрут"; on "Карта" drag track points with
# Shift held onto the red ring road; "Расчеты": "Старт", then "Сохранить".
set -euo pipefail
demo=$1
build=$(realpath "$2")
root=$(cd "$(dirname "$0")/../.." && pwd)
mkdir -p "$demo/map"
cd "$demo"
if [ ! -e tiers.DB ] && [ ! -e data.db ]; then
  bash "$root/scripts/make-georef-tables" .
elif [ ! -e tiers.DB ] || [ ! -e data.db ]; then
  echo "georef.sh: $demo holds only one of tiers.DB and data.db; remove it to start afresh" >&2
  exit 1
fi
"$build/georef/tests/ui/georef_demo_pyramid" "$demo/map"
bash "$root/scripts/make-demo-tracking" "$demo/tracking.sqlite" tracking_demo 37.30 55.60 37.90 55.90
