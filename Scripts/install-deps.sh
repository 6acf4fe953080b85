#!/usr/bin/env bash
# Installs the Debian packages the build and the formatter need, only when one is missing.
set -euo pipefail
PACKAGES=(build-essential cmake pkg-config libbullet-dev libnanoflann-dev libgtest-dev libgmock-dev libbenchmark-dev libgmp-dev libfreetype-dev libpng-dev fonts-dejavu-core clang-format)
missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
