#!/usr/bin/env bash
# Installs dependencies, builds everything with AddressSanitizer and UndefinedBehaviorSanitizer,
# runs all tests with ctest, then the web reader's browser tests (scripts/test-web.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" --tests
"$root/scripts/build.sh" "$root/build-sanitize" -DKAB_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
cd "$root/build-sanitize"
ctest --output-on-failure -j "$(nproc)"
"$root/scripts/test-web.sh" "$root/build-sanitize"
