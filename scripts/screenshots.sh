#!/usr/bin/env bash
# Writes screenshots of the Pagemoor window for review (not part of the test
# run): each tab page, the preview area, two dialogs and a scan in progress,
# on the simulated scanner under Xvfb, into build/screenshots/. Runs on a
# copy of the bundle with default settings and a home folder of its own, so
# that nothing of the user's is touched.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQM_BUILD_TESTS=OFF
cmake --build build -j "$(nproc)"

out=$PWD/build/screenshots
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home"
cp -r build/QuenmarScan.app "$work/"
rm -f "$work/QuenmarScan.app/Contents/MacOS/qmscan.ini"
rm -rf "$out"
HOME="$work/home" QM_SIMULATED_SCANNER="${QM_SIMULATED_SCANNER:-default}" QM_SIMULATED_PACING=usb2 \
  xvfb-run -a -s "-screen 0 1280x800x24" \
  bash scripts/xvfb-shots.sh "$work/QuenmarScan.app/Contents/MacOS/QuenmarScan" "$out"
