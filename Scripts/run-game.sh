#!/usr/bin/env bash
# Installs what is missing, builds ZemloDemo and runs its packaged checks.
# Exits with the game's status: 0 when every check passed, 1 when one failed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash Scripts/install-deps.sh
cmake --preset default
cmake --build --preset default -j "$(nproc)" --target ZemloDemo
set +e
Build/default/Package/ZemloDemo "$@"
status=$?
set -e
case $status in
  0) echo "ZemloDemo: every packaged check passed (status 0)" ;;
  1) echo "ZemloDemo: a packaged check failed or timed out (status 1)" ;;
  *) echo "ZemloDemo: ended with status $status (interrupted or failed to start)" ;;
esac
exit $status
