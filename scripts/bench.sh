#!/usr/bin/env bash
# Builds and runs the timing program of the alert evaluation (not part of the tests).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/build.sh"
build="${MIRELLON_BUILD_DIR:-$here/build}"
cmake --build "$build" --target alerts_bench
exec "$build/tests/alerts_bench" "$@"
