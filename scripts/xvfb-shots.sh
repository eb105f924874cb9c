#!/usr/bin/env bash
# Takes screenshots of QuenmarScan ($1) inside an X server without a desktop
# into the folder $2: each tab page, the preview area, the naming and
# add-profile dialogs, and a scan in progress.
set -euo pipefail
app=$1
shots=$2
here=$(dirname "$0")
source "$here/xvfb-session.sh"
mkdir -p "$shots"

QM_SESSION_LOG="$shots/session.log"
qm_start "$app"
for tab in Profile Image ColorDropout Paper Options Information; do
  qm_tab "$tab"
  qm_shot "$shots/tab-$tab.png"
done

qm_tab Paper
qm_click "${QM_PREVIEW_OPEN_BUTTON[@]}"
qm_shot "$shots/preview-open.png"
qm_click "${QM_PREVIEW_OPEN_BUTTON[@]}"

qm_tab Image
qm_click 344 373   # More...
qm_wait_for 'Image Name Format' 10 && qm_shot "$shots/dialog-name-format.png" screen
xdotool key Escape
sleep 0.5
qm_click 341 331   # +
qm_wait_for 'Add new profile' 10 && qm_shot "$shots/dialog-add-profile.png" screen
xdotool key Escape
sleep 0.5

# A scan paced like USB 2.0, caught while a page is transferred.
qm_click "${QM_SCAN_BUTTON[@]}"
if qm_wait_for 'Transferring' 30; then
  sleep 0.3
  qm_shot "$shots/scan-in-progress.png" screen
fi
qm_wait_gone 'Warm up|Transferring|Scanning' 600 || true
qm_shot "$shots/after-scan.png"
qm_quit
echo "Screenshots: $shots"
ls "$shots"/*.png | sed 's/^/  /'
