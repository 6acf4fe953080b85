#!/usr/bin/env bash
# Builds and runs every test. Usage: Scripts/test.sh [preset]   (default, asan, tsan, o1 or o3)
set -euo pipefail
cd "$(dirname "$0")/.."
PRESET="${1:-default}"
bash Scripts/install-deps.sh
cmake --preset "$PRESET"
cmake --build --preset "$PRESET" -j "$(nproc)"
ctest --preset "$PRESET"
