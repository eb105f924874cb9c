#!/usr/bin/env bash
# Installs every Debian package needed to build, run and test Pagemoor.
# With --bench it also installs the tools that only the benchmarks in bench/
# run beside our code (ImageMagick, unpaper, ocrmypdf, with what they need);
# with --fuzz the compiler of the fuzz targets in fuzz/ (clang).
# Idempotent: package lists are refreshed only when something is missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  qt6-base-dev qt6-base-dev-tools qt6-tools-dev qt6-tools-dev-tools
  qt6-image-formats-plugins qt6-multimedia-dev libqt6svg6
  libgl-dev libvulkan-dev
  libusb-1.0-0-dev
  umockdev libumockdev-dev
  libleptonica-dev libtesseract-dev tesseract-ocr tesseract-ocr-eng
  libtiff-dev libtiff-tools libjpeg-dev libpng-dev
  xvfb xauth xdotool x11-utils poppler-utils
  x11-apps netpbm
  usb.ids
  binutils
)
# Peers of the benchmarks, needed only to build and run them.
BENCH_PACKAGES=(
  imagemagick unpaper
  ocrmypdf
)
# The compiler of the fuzz targets, needed only to build them.
FUZZ_PACKAGES=(
  clang
)

for arg in "$@"; do
  case "$arg" in
    --bench) PACKAGES+=("${BENCH_PACKAGES[@]}") ;;
    --fuzz) PACKAGES+=("${FUZZ_PACKAGES[@]}") ;;
    *) echo "usage: $0 [--bench] [--fuzz]" >&2; exit 2 ;;
  esac
done

missing=()
for pkg in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$pkg")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
