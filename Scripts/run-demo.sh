#!/usr/bin/env bash
# Runs the device demo headless: installs what is missing, builds ZemloDemo, runs the
# packaged checks and then the demo for SECONDS seconds (default 30) with screenshots,
# ends it with Escape from an input script, and prints the report log.
# Usage: Scripts/run-demo.sh [SECONDS] [extra ZemloDemo arguments, e.g. -ZMDemoCycle]
# Exits 0 when the log has the PASS line, 1 otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_TO_RUN="${1:-30}"
shift || true
bash Scripts/install-deps.sh
cmake --preset default
cmake --build --preset default -j "$(nproc)" --target ZemloDemo
PACKAGE=Build/default/Package
SCRIPT="$(mktemp)"
trap 'rm -f "$SCRIPT"' EXIT
echo "${SECONDS_TO_RUN}s key press Escape" > "$SCRIPT"
rm -rf "$PACKAGE/Saved/Screenshots"
set +e
"$PACKAGE/ZemloDemo" -ZMDeviceDemo -ZMDemoShots -windowed "-InputScript=$SCRIPT" "$@"
status=$?
set -e
LOG="$PACKAGE/Saved/Logs/ZMRuntimeDemo.log"
echo "Report log: $LOG"
cat "$LOG" 2>/dev/null || true
echo "Screenshots: $PACKAGE/Saved/Screenshots/Linux/"
ls "$PACKAGE/Saved/Screenshots/Linux/" 2>/dev/null || true
if [ "$status" -eq 0 ] && grep -q '^ZM_DEVICE_DEMO_PASS: ' "$LOG" 2>/dev/null; then
  echo "Device demo: PASS"
  exit 0
fi
echo "Device demo: no PASS line (status $status)"
exit 1
