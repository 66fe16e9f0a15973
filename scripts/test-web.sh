#!/usr/bin/env bash
# The browser tests: builds the web reader beside a native tree (whose kabplay the tests compare
# with) and runs tests/web in headless Chromium. Usage: scripts/test-web.sh [build-dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build}")
"$root/scripts/build-web.sh" "$build"
KAB_BUILD_DIR=$build node --test "$root/tests/web/"
