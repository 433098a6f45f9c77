#!/usr/bin/env bash
# Regenerates the content of the resource bundle rscdata.rcc under resources/:
#   resources/svg/*.svg and resources/art.list -> resources/PNG, ICO, GIF, JPG
#   resources/text/*.txt (UTF-8, LF)            -> resources/TXT/*.txt (CP949, CRLF)
#   resources/data/*.txt (UTF-8, LF)            -> resources/DAT/*.dat (CP949, CRLF)
#   scripts/gen-chime.py, encoded with lame     -> resources/DAT/find.mp3, resources/DAT/wakeup.mp3
#   scripts/gen-timezones.py (system tz tables) -> resources/text/GOOGLE_TIMEZONE.txt
# and writes resources/rscdata.qrc. The results are committed: the program's build only
# packs them and never needs these tools. Run it after changing any source above.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
res="$here/resources"
build="${MIRELLON_BUILD_DIR:-$here/build}/artgen"

# Tools of the generator only (Qt Svg and Xml come with the build's own packages).
need=()
command -v lame >/dev/null || need+=(lame)
command -v iconv >/dev/null || need+=(libc-bin)
command -v python3 >/dev/null || need+=(python3)
[ -d /usr/share/zoneinfo ] || need+=(tzdata)
if [ ${#need[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi

cmake -S "$here/tools/artgen" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" >/dev/null

# CP949 with CRLF line ends from a UTF-8 source; iconv fails on any character CP949 lacks.
to_cp949() {
  iconv -f UTF-8 -t CP949 "$1" | sed 's/$/\r/' >"$2"
}

rm -rf "$res/PNG" "$res/ICO" "$res/GIF" "$res/JPG" "$res/TXT" "$res/DAT"
"$build/artgen" render "$res/art.list" "$res/svg" "$res"

python3 "$here/scripts/gen-timezones.py" "$res/text/GOOGLE_TIMEZONE.txt"
mkdir -p "$res/TXT" "$res/DAT"
for src in "$res"/text/*.txt; do
  to_cp949 "$src" "$res/TXT/$(basename "$src")"
done
for src in "$res"/data/*.txt; do
  to_cp949 "$src" "$res/DAT/$(basename "$src" .txt).dat"
done

wav="$(mktemp --suffix=.wav)"
trap 'rm -f "$wav"' EXIT
python3 "$here/scripts/gen-chime.py" "$wav"
lame --quiet -m m -b 96 "$wav" "$res/DAT/find.mp3"
python3 "$here/scripts/gen-chime.py" --wakeup "$wav"
lame --quiet -m m -b 96 "$wav" "$res/DAT/wakeup.mp3"

# The bundle: every resource at /<KIND>/<NAME>, NAME without extension (data files keep theirs).
{
  echo '<!DOCTYPE RCC>'
  echo '<!-- Written by scripts/gen-resources.sh. -->'
  echo '<RCC version="1.0">'
  for kind in PNG ICO GIF JPG TXT DAT; do
    [ -d "$res/$kind" ] || continue
    echo "<qresource prefix=\"/$kind\">"
    for f in $(cd "$res/$kind" && ls | LC_ALL=C sort); do
      if [ "$kind" = DAT ]; then alias="$f"; else alias="${f%.*}"; fi
      echo "  <file alias=\"$alias\">$kind/$f</file>"
    done
    echo '</qresource>'
  done
  echo '</RCC>'
} >"$res/rscdata.qrc"
echo "resources regenerated: $(grep -c '<file ' "$res/rscdata.qrc") files"
