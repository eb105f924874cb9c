#!/usr/bin/env bash
# Takes screenshots of QuenmarScan ($1) inside an X server without a desktop
# into the folder $2: each tab page, the preview area before and after a
# preview scan, the naming, add-profile and ability dialogs, a scan in
# progress and the paper-waiting dialog after it. Each picture is the window
# or dialog it names, of that window's size. Exits with 1 when a picture
# could not be taken, after naming it.
set -euo pipefail
app=$1
shots=$2
here=$(dirname "$0")
source "$here/xvfb-session.sh"
mkdir -p "$shots"
missing=()

# Takes the picture $1.png of the window whose title matches $2 (the main
# window without $2), waiting for it at most $3 seconds.
shoot() {
  qm_shot "$shots/$1.png" "${2:-}" "${3:-10}" || {
    echo "No picture of ${2:-the main window} for $1.png" >&2
    missing+=("$1.png")
  }
}

# The titles of the job's progress dialog.
job_titles='Warm up|Transferring|Scanning'

# Waits until the paper-waiting dialog shows (at most $1 seconds); gives up
# once the job's progress dialog is gone, since the job then ended without it.
paper_wait_shown() {
  local deadline=$((SECONDS + $1)) job_up
  while :; do
    job_up=no
    xdotool search --onlyvisible --name "$job_titles" >/dev/null 2>&1 && job_up=yes
    xdotool search --onlyvisible --name 'Paper detection' >/dev/null 2>&1 && return 0
    [ $job_up = yes ] && [ $SECONDS -lt $deadline ] || return 1
    sleep 0.2
  done
}

QM_SESSION_LOG="$shots/session.log"
qm_start "$app"
for tab in Profile Image ColorDropout Paper Options Information; do
  qm_tab "$tab"
  shoot "tab-$tab"
done

qm_tab Paper
qm_click "${QM_PREVIEW_OPEN_BUTTON[@]}"
shoot preview-open
# A preview scan: its image under the paper's outline and the scan area.
qm_click "${QM_PREVIEW_BUTTON[@]}"
sleep 1
qm_wait_gone 'Warm up' 120 || true
sleep 1
shoot preview-scanned
xdotool key Escape   # a scanner error's box, when the preview failed
sleep 0.5
qm_click "${QM_PREVIEW_OPEN_BUTTON[@]}"

qm_tab Image
qm_click 344 373   # More...
shoot dialog-name-format 'Image Name Format'
xdotool key Escape
sleep 0.5
qm_click 341 331   # +
shoot dialog-add-profile 'Add new profile'
xdotool key Escape
sleep 0.5
# Control + Defaults: the scanner's ability record and NVRAM.
qm_control_click "${QM_DEFAULTS_BUTTON[@]}"
shoot dialog-ability 'ScannerAbilityEx'
xdotool key Escape
sleep 0.5

# Pages of 600 dpi take seconds each when paced like USB 2.0: the progress
# dialog stays up long enough to be taken before the feeder runs empty.
qm_type_into "${QM_RESOLUTION_SPIN[@]}" 600
# Wait for more paper after the feeder runs empty: the paper-waiting dialog.
qm_tab Options
qm_type_into "${QM_TRANSPORT_SPIN[@]}" 20

# A scan paced like USB 2.0, caught while a page is transferred.
qm_click "${QM_SCAN_BUTTON[@]}"
shoot scan-in-progress 'Transferring' 30
if paper_wait_shown 600; then
  sleep 1.2   # a tick of the countdown
  shoot dialog-paper-waiting 'Paper detection'
  xdotool key Escape
else
  missing+=(dialog-paper-waiting.png)
  echo "The paper-waiting dialog did not show" >&2
fi
qm_wait_gone "$job_titles|Paper detection" 600 || true
shoot after-scan
qm_quit
echo "Screenshots: $shots"
ls "$shots"/*.png | sed 's/^/  /'
if [ ${#missing[@]} -gt 0 ]; then
  echo "Pictures not taken: ${missing[*]}" >&2
  exit 1
fi
