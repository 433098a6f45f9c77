#!/usr/bin/env bash
# Installs, builds and starts the program.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/build.sh"
exec "${MIRELLON_BUILD_DIR:-$here/build}/tolvane" "$@"
