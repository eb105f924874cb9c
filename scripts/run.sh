#!/usr/bin/env bash
# Builds the bundle and runs Pagemoor on the simulated scanner.
#
# With a display the window opens. Without one the program runs under Xvfb
# on a fresh copy of the bundle with default settings: Scan is pressed as a
# user presses it, and the script prints where the scanned files and a
# screenshot of the window are (below build/headless-run/).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
# QM_DEFAULT_DEVICE (vendor:product) builds the driver for another model,
# e.g. QM_DEFAULT_DEVICE=3f2a:0120 QM_SIMULATED_SCANNER=tagged.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQM_BUILD_TESTS=OFF \
  -DQM_DEFAULT_DEVICE="${QM_DEFAULT_DEVICE:-3f2a:0101}"
cmake --build build -j "$(nproc)"

export QM_SIMULATED_SCANNER="${QM_SIMULATED_SCANNER:-default}"
app=build/QuenmarScan.app/Contents/MacOS/QuenmarScan
if [ ! -x "$app" ]; then
  echo "The QuenmarScan program is not built; probing the driver on the simulated scanner ($QM_SIMULATED_SCANNER) instead:"
  exec build/tools/qmprobe build/QuenmarScan.app/Contents/Resources/qmusbdrv.dylib
fi
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$app"
fi

# No display: a fresh bundle (no saved settings) and a home folder of its
# own, whose Documents folder is the default output folder.
run=$PWD/build/headless-run
rm -rf "$run"
mkdir -p "$run/home"
cp -r build/QuenmarScan.app "$run/"
rm -f "$run/QuenmarScan.app/Contents/MacOS/qmscan.ini" "$run/QuenmarScan.app/Contents/MacOS/scanlog.txt"
echo "No display: running Pagemoor under Xvfb and pressing Scan..."
HOME="$run/home" xvfb-run -a -s "-screen 0 1280x800x24" \
  bash scripts/xvfb-scan.sh "$run/QuenmarScan.app/Contents/MacOS/QuenmarScan" "$run"
