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
echo "The QuenmarScan program is not built yet. The driver library is:"
drv=build/QuenmarScan.app/Contents/Resources/qmusbdrv.dylib
ls -l "$drv"
echo "Functions it exports:"
nm -D --defined-only "$drv" | awk '$2 == "T" { print "  " $3 }'
