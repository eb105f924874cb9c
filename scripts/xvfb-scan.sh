#!/usr/bin/env bash
# Runs QuenmarScan ($1) inside an X server without a desktop, presses Scan as
# a user would on the settings it has, waits for the job, takes a screenshot
# of the window into the folder $2, closes the program with Exit and prints
# where the scanned files and the screenshot are.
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
  echo "The scan did not start; see $shots/window.png" >&2
fi
qm_wait_gone 'Warm up|Transferring|Scanning' 600 || echo "The scan is still running after 10 minutes" >&2
sleep 1
qm_shot "$shots/window.png"
qm_quit

echo "Scanned files (in $folder):"
find "$folder" -maxdepth 1 -type f -newer "$marker" | sort | sed 's/^/  /'
echo "Screenshot of the window: $shots/window.png"
