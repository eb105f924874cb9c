# A script that calls the benchmark peers' commands in the places where a
# command can stand. The check of the scripts' commands must name every one.
set -euo pipefail
import -window root shot.png
xwd -silent -root | convert xwd:- shot.png
shot=$(compare a.png b.png diff.png)
if identify -format '%w' "$shot" >/dev/null; then
  timeout -s KILL 30 unpaper in.pnm out.pnm
fi
HOME=/tmp xvfb-run -a -s "-screen 0 640x480x24" \
  ocrmypdf in.pdf out.pdf
trap 'mogrify -resize 50% shot.png' EXIT
