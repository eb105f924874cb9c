#!/usr/bin/env bash
# Runs QuenmarScan ($1) inside an X server without a desktop, presses Scan as
# a user would on the settings it has, waits for the job, takes a screenshot
# of the window into the folder $2, closes the program with Exit and prints
# where the scanned files and the screenshot are. Exits with 0 when the scan
# wrote its files, whether or not the picture of the window could be taken.
set -euo pipefail
app=$1
shots=$2
here=$(dirname "$0")
source "$here/xvfb-session.sh"
mkdir -p "$shots"
marker=$(mktemp)
trap 'rm -f "$marker"' EXIT

ini="$(dirname "$app")/qmscan.ini"
folder=$(qm_output_folder "$ini")

# The job has begun once its progress window shows or its first file is
# there: a short job on the simulated scanner can end between two looks.
scan_started() {
  local deadline=$((SECONDS + $1))
  until xdotool search --onlyvisible --name 'Warm up|Transferring|Scanning' >/dev/null 2>&1 ||
      [ -n "$(find "$folder" -maxdepth 1 -type f -newer "$marker" 2>/dev/null | head -n 1)" ]; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.2
  done
}

QM_SESSION_LOG="$shots/session.log"
qm_start "$app"
qm_click "${QM_SCAN_BUTTON[@]}"
if ! scan_started 20; then
  echo "The scan did not start" >&2
fi
qm_wait_gone 'Warm up|Transferring|Scanning' 600 || echo "The scan is still running after 10 minutes" >&2
sleep 1
shot="$shots/window.png"
qm_shot "$shot" || shot=""
qm_quit

scanned=$(find "$folder" -maxdepth 1 -type f -newer "$marker" | sort)
if [ -n "$scanned" ]; then
  echo "Scanned files (in $folder):"
  printf '%s\n' "$scanned" | sed 's/^/  /'
else
  echo "The scan wrote no files into $folder" >&2
fi
if [ -n "$shot" ]; then
  echo "Screenshot of the window: $shot"
else
  echo "No screenshot of the window: the picture could not be taken" >&2
fi
# The run succeeded when the scan produced its files.
[ -n "$scanned" ]
