#!/usr/bin/env bash
# Formats the product's C++ with .clang-format (the nearest one up from each file).
# Usage: Scripts/format.sh           formats every product file in place
#        Scripts/format.sh --check   prints the files that would change; exits 1 if any would
# The files come from git, so build trees and untracked files are never touched.
set -euo pipefail
cd "$(dirname "$0")/.."

CHECK=0
case "${1:-}" in
  "") ;;
  --check) CHECK=1 ;;
  *) echo "Usage: $0 [--check]" >&2; exit 2 ;;
esac

# The style files are written for clang-format 14; another major version formats differently.
if ! command -v clang-format-14 >/dev/null 2>&1 && ! command -v clang-format >/dev/null 2>&1; then
  bash Scripts/install-deps.sh
fi
FORMAT="$(command -v clang-format-14 || command -v clang-format || true)"
if [ -z "$FORMAT" ]; then
  echo "format: clang-format is not on PATH" >&2
  exit 2
fi
if ! "$FORMAT" --version | grep -q 'version 14\.'; then
  echo "format: $("$FORMAT" --version) is not clang-format 14; its output may differ from CI's" >&2
fi

# The product's own C++: the plug-in (its decomposition engine included), the game, the engine
# stand-in and the benchmarks.
PATHSPECS=()
for root in Plugins/Zemlo/Source Source Platform Benchmarks; do
  for ext in cpp h hpp; do PATHSPECS+=("$root/*.$ext"); done
done
mapfile -d '' FILES < <(git ls-files -z -- "${PATHSPECS[@]}")
if [ ${#FILES[@]} -eq 0 ]; then
  echo "format: git lists no product files" >&2
  exit 2
fi

if [ "$CHECK" -eq 0 ]; then
  printf '%s\0' "${FILES[@]}" | xargs -0 -n 50 "$FORMAT" -i --style=file
  exit 0
fi

changed=0
for f in "${FILES[@]}"; do
  if ! "$FORMAT" --style=file "$f" | cmp -s - "$f"; then
    echo "$f"
    changed=1
  fi
done
if [ "$changed" -ne 0 ]; then
  echo "format: the files above differ from .clang-format; run 'bash Scripts/format.sh'" >&2
fi
exit "$changed"
