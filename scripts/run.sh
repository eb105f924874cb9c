#!/usr/bin/env bash
# Builds the bundle and runs Pagemoor on the simulated scanner.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQM_BUILD_TESTS=OFF
cmake --build build -j "$(nproc)"

export QM_SIMULATED_SCANNER="${QM_SIMULATED_SCANNER:-default}"
app=build/QuenmarScan.app/Contents/MacOS/QuenmarScan
if [ -x "$app" ]; then
  exec "$app"
fi
echo "The QuenmarScan program is not built yet; probing the driver on the simulated scanner ($QM_SIMULATED_SCANNER) instead:"
exec build/tools/qmprobe build/QuenmarScan.app/Contents/Resources/qmusbdrv.dylib
