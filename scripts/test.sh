#!/usr/bin/env bash
# Installs, builds and runs every test headless.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/build.sh"
export QT_QPA_PLATFORM=offscreen
if [ "$(id -u)" -eq 0 ]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
  export QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu"
fi
cd "${MIRELLON_BUILD_DIR:-$here/build}"
# Half the cores: the browser tests run real page engines and want room to breathe.
jobs=$(( $(nproc) / 2 )); [ "$jobs" -ge 2 ] || jobs=2
ctest --output-on-failure --parallel "$jobs" "$@"
# Once more as one process in a shuffled order: a test that leaves something behind for another
# (a window, a message box script, a state) fails here. The order is printed, so it can be repeated
# with --gtest_random_seed.
if [ $# -eq 0 ]; then
  echo "The whole suite as one process, shuffled:"
  tests/mirellon_tests --gtest_shuffle --gtest_brief=1
fi
