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

QM_SESSION_LOG="$shots/session.log"
qm_start "$app"
qm_click "${QM_SCAN_BUTTON[@]}"
if ! qm_wait_for 'Warm up|Transferring|Scanning' 20; then
  echo "The scan did not start; see $shots/window.png" >&2
fi
qm_wait_gone 'Warm up|Transferring|Scanning' 600 || echo "The scan is still running after 10 minutes" >&2
sleep 1
qm_shot "$shots/window.png"
qm_quit

ini="$(dirname "$app")/qmscan.ini"
folder=$(qm_output_folder "$ini")
echo "Scanned files (in $folder):"
find "$folder" -maxdepth 1 -type f -newer "$marker" | sort | sed 's/^/  /'
echo "Screenshot of the window: $shots/window.png"
