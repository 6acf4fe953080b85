#!/usr/bin/env bash
# Installs what is missing, builds ZemloDemo and runs its packaged checks.
# Exits with the game's status: 0 when every check passed, 1 when one failed, and names that check.
# The device demo (-ZMDeviceDemo) runs until Escape or Ctrl-C; Scripts/run-demo.sh runs it for a
# fixed time, headless, with its report log and screenshots.
set -euo pipefail
cd "$(dirname "$0")/.."
bash Scripts/install-deps.sh
cmake --preset default
cmake --build --preset default -j "$(nproc)" --target ZemloDemo
for arg in "$@"; do
  if [ "${arg,,}" = "-zmdevicedemo" ]; then
    echo "ZemloDemo: the device demo runs until Escape or Ctrl-C (timed and headless: bash Scripts/run-demo.sh SECONDS)"
  fi
done
OUTPUT="$(mktemp)"
trap 'rm -f "$OUTPUT"' EXIT
set +e
Build/default/Package/ZemloDemo "$@" 2>&1 | tee "$OUTPUT"
status=${PIPESTATUS[0]}
set -e
failed="$(grep -m 1 -o 'Packaged check failed: .*' "$OUTPUT" || true)"
case $status in
  0) echo "ZemloDemo: every packaged check passed (status 0)" ;;
  1) echo "ZemloDemo: ${failed:-a packaged check failed} (status 1)" ;;
  *) echo "ZemloDemo: ended with status $status (interrupted or failed to start)" ;;
esac
exit $status
