#!/usr/bin/env bash
# The VS Code extension (editors/vscode) packed as a .vsix: its highlighting and the client that
# starts kab-language-server. Usage: scripts/build-vscode.sh [OUT_DIR] (default build/); writes
# OUT_DIR/kab-novel-VERSION.vsix. Once its packages are installed (npm ci there, which
# scripts/install-deps.sh --web does) it needs no network.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:-$root/build}")
extension=$root/editors/vscode
if ! (cd "$extension" && npm ls --silent > /dev/null 2>&1); then
  # No install scripts: nothing the packing uses builds code at install.
  (cd "$extension" && npm ci --ignore-scripts --no-audit --no-fund)
fi
version=$(node -p "require('$extension/package.json').version")
mkdir -p "$out"
cd "$extension"
node_modules/.bin/vsce package --allow-missing-repository --out "$out/kab-novel-$version.vsix"
