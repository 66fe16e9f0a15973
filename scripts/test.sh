#!/usr/bin/env bash
# Installs dependencies, builds everything with AddressSanitizer and UndefinedBehaviorSanitizer,
# and runs all tests.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" --tests
"$root/scripts/build.sh" "$root/build-sanitize" -DKAB_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
cd "$root/build-sanitize"
ctest --output-on-failure -j "$(nproc)"
