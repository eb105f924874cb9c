#!/usr/bin/env bash
# Installs every Debian package needed to build, run and test Pagemoor.
# Idempotent: package lists are refreshed only when something is missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git clang
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  qt6-base-dev qt6-base-dev-tools qt6-tools-dev qt6-tools-dev-tools
  qt6-image-formats-plugins qt6-multimedia-dev libqt6svg6
  libgl-dev libvulkan-dev
  libusb-1.0-0-dev
  libleptonica-dev libtesseract-dev tesseract-ocr tesseract-ocr-eng
  libtiff-dev libtiff-tools libjpeg-dev libpng-dev
  xvfb xauth poppler-utils
  imagemagick unpaper
  ocrmypdf
  binutils
)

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
