#!/usr/bin/env bash
# Installs the npm package `three`, pinned, for the three.js reader check
# (tools/check-fbx-three.mjs): into DIR/node_modules (default tools/node,
# which git ignores). Does nothing when that version is already there.
#
#   tools/ensure-three.sh [DIR]
set -euo pipefail

version="0.171.0"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
dir="${1:-$here/node}"
manifest="$dir/node_modules/three/package.json"

if [ -f "$manifest" ] && grep -q "\"version\": \"$version\"" "$manifest"; then
  exit 0
fi
for tool in node npm; do
  if ! command -v "$tool" >/dev/null; then
    echo "ensure-three: $tool is missing" >&2
    exit 1
  fi
done
mkdir -p "$dir"
echo "Installing three@$version into $dir"
npm install --prefix "$dir" --no-save --no-package-lock --no-audit --no-fund --loglevel=error "three@$version"
grep -q "\"version\": \"$version\"" "$manifest"
