#!/usr/bin/env bash
# Demo for the sheet renamer: a 3 x 2 block of sheet files "лист_XX_YY.png" to give a new prefix.
set -euo pipefail
demo=$1
for x in 0 1 2; do
  for y in 0 1; do
    f="$demo/лист_0${x}_0${y}.png"
    [ -e "$f" ] || printf 'sheet %s %s\n' "$x" "$y" >"$f"
  done
done
