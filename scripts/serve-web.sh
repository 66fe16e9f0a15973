#!/usr/bin/env bash
# Builds the web reader and serves it on this machine only; prints the address that opens the
# sample novel. Usage: scripts/serve-web.sh [port] (default 8080)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
port=${1:-8080}
"$root/scripts/build-web.sh" "$root/build"
echo "open http://127.0.0.1:$port/?novel=sample/sample.kab  (or http://127.0.0.1:$port/ to pick files)"
exec python3 -m http.server --bind 127.0.0.1 --directory "$root/build/web" "$port"
