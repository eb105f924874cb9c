# Helpers for driving QuenmarScan inside an X server without a desktop
# (Xvfb): start the program, click its widgets, take screenshots. Sourced by
# run.sh's headless part and by screenshots.sh; they run under xvfb-run.
#
# The window has no window manager around it, so it sits at the screen's
# top left and widget positions are window coordinates of the fixed form.

# Positions in the main window (544 x 524; the form places everything at
# fixed geometries).
declare -A QM_TAB_X=([Profile]=34 [Image]=98 [ColorDropout]=182 [Paper]=266 [Options]=331 [Information]=412)
QM_TAB_Y=13
QM_SCAN_BUTTON=(265 509)
QM_EXIT_BUTTON=(371 509)
QM_PREVIEW_OPEN_BUTTON=(480 509)
QM_DEFAULTS_BUTTON=(51 509)
QM_PREVIEW_BUTTON=(635 509)       # shown while the preview area is open
QM_TRANSPORT_SPIN=(389 382)       # Options tab: seconds to wait for paper
QM_RESOLUTION_SPIN=(445 185)      # Image tab: the resolution in dpi

qm_app_pid=""
qm_window=""

# Starts the program and waits for its main window.
qm_start() {
  "$1" >"${QM_SESSION_LOG:-/dev/null}" 2>&1 &
  qm_app_pid=$!
  qm_window=$(qm_main_window 60) || {
    echo "QuenmarScan did not open its window" >&2
    return 1
  }
  sleep 1   # the first paint
}

# Prints the program's main window once it is shown (at most $1 seconds):
# a viewable window of the process whose first window type is the normal
# one. Its other windows are no sign of it: Qt's hidden "Qt Selection Owner
# for QuenmarScan" window exists before the main window (also when the
# program hangs before it), and the message boxes of the start-up are
# dialogs (their type list names the normal type second).
qm_main_window() {
  local deadline=$((SECONDS + $1)) w
  while [ $SECONDS -lt $deadline ]; do
    kill -0 "$qm_app_pid" 2>/dev/null || return 1
    for w in $(xdotool search --pid "$qm_app_pid" 2>/dev/null); do
      xwininfo -id "$w" 2>/dev/null | grep -q 'Map State: IsViewable' || continue
      if xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -Eq '= _NET_WM_WINDOW_TYPE_NORMAL(,|$)'; then
        echo "$w"
        return 0
      fi
    done
    sleep 0.2
  done
  return 1
}

# Clicks at window coordinates x y.
qm_click() {
  xdotool mousemove --window "$qm_window" "$1" "$2" click 1
  sleep 0.5
}

qm_tab() {
  qm_click "${QM_TAB_X[$1]}" "$QM_TAB_Y"
}

# Clicks at window coordinates x y with the Control key held.
qm_control_click() {
  xdotool keydown ctrl
  xdotool mousemove --window "$qm_window" "$1" "$2" click 1
  xdotool keyup ctrl
  sleep 0.5
}

# Types $3 into the spin box at window coordinates x y.
qm_type_into() {
  qm_click "$1" "$2"
  xdotool key ctrl+a type "$3"
  xdotool key Tab
  sleep 0.3
}

# Waits until no window whose title matches $1 is shown (at most $2 seconds).
qm_wait_gone() {
  local deadline=$((SECONDS + $2))
  while xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.5
  done
}

# The program's shown windows, the top one first (decimal ids).
qm_shown_windows() {
  local shown id
  shown=" $(xdotool search --onlyvisible --pid "$qm_app_pid" 2>/dev/null | tr '\n' ' ') "
  # xwininfo lists the root's children from the top of the stack down.
  xwininfo -root -children 2>/dev/null | awk '$1 ~ /^0x/ { print $1 }' |
    while read -r id; do
      case "$shown" in *" $((id)) "*) echo "$((id))" ;; esac
    done
}

qm_top_window() {
  qm_shown_windows | head -n 1
}

# Whether window $1 is the one named by $2: a title pattern, or none for the
# main window.
qm_is_named() {
  if [ -z "$2" ]; then
    [ "$1" = "$qm_window" ]
  else
    [[ $(xdotool getwindowname "$1" 2>/dev/null) =~ $2 ]]
  fi
}

# Window $1 as a PNM ($2), when its picture holds more than one colour: a
# window shown but not yet painted comes out in one flat colour.
qm_take_painted() {
  xwd -silent -id "$1" 2>/dev/null | xwdtopnm >"$2" 2>/dev/null || return 1
  [ "$(ppmhist -noheader "$2" 2>/dev/null | wc -l)" -ge 2 ]
}

# The program's window whose title matches $2 (the main window when $2 is
# left out) as a PNG ($1) of the window's own size. Under Xvfb a picture of
# the screen leaves the program's dialogs black, and so does a picture of a
# window that another window covers or that is not painted yet: the window
# is taken on its own once it is the program's top window and painted, and
# the picture is kept only when no other window came above it meanwhile.
# Tries for at most $3 seconds (10 by default); fails, leaving no file, when
# no such picture could be taken.
qm_shot() {
  local file=$1 title=${2:-} tmp="$1.part" deadline=$((SECONDS + ${3:-10})) top
  while :; do
    top=$(qm_top_window)
    if [ -n "$top" ] && qm_is_named "$top" "$title" && qm_take_painted "$top" "$tmp.pnm" &&
        [ "$(qm_top_window)" = "$top" ] && pnmtopng "$tmp.pnm" >"$tmp" 2>/dev/null; then
      rm -f "$tmp.pnm"
      mv -f "$tmp" "$file"
      return 0
    fi
    [ $SECONDS -lt $deadline ] || break
    sleep 0.2
  done
  rm -f "$tmp" "$tmp.pnm"
  return 1
}

# Ends the program as a user does (Exit), so that it saves its settings.
qm_quit() {
  qm_click "${QM_EXIT_BUTTON[@]}" || true
  for _ in $(seq 1 40); do
    kill -0 "$qm_app_pid" 2>/dev/null || { wait "$qm_app_pid" 2>/dev/null || true; return 0; }
    sleep 0.5
  done
  kill "$qm_app_pid" 2>/dev/null || true
  wait "$qm_app_pid" 2>/dev/null || true
}

# The output folder of the bound model's settings ("FileDir" in qmscan.ini),
# the home folder's Documents when none is saved.
qm_output_folder() {
  local ini="$1" dir=""
  [ -f "$ini" ] && dir=$(sed -n 's/^FileDir=//p' "$ini" | head -n 1)
  echo "${dir:-$HOME/Documents}"
}
