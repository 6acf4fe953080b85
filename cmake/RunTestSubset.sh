#!/usr/bin/env bash
# Usage: RunTestSubset.sh <test executable> <filter> [more GoogleTest options...]
# Runs the cases of a GoogleTest executable that <filter> ('Suite*:Suite.Case*', positive
# patterns only) selects. GoogleTest passes a filter that selects nothing, so a renamed
# case would drop out of the subset unseen: every pattern must select at least one case.
set -euo pipefail
executable="$1"
filter="$2"
shift 2
IFS=: read -ra patterns <<< "$filter"
for pattern in "${patterns[@]}"; do
  listed="$("$executable" --gtest_list_tests --gtest_filter="$pattern")"
  # Cases are listed indented under their suite.
  if ! grep -q '^  ' <<< "$listed"; then
    echo "RunTestSubset: '$pattern' selects no case of $(basename "$executable")" >&2
    exit 1
  fi
done
exec "$executable" --gtest_filter="$filter" "$@"
