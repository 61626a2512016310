#!/usr/bin/env bash
# Installs the Debian packages the build (and, with "test", the tests) needs.
# As root missing packages are installed with apt-get; otherwise the script
# names them and fails. With "test" it then installs the pinned three.js
# package for the reader checks (tools/ensure-three.sh).
set -euo pipefail

packages=(cmake g++ make pkg-config libbullet-dev zlib1g-dev)
# MeCab and its UTF-8 dictionary, for the analysis library beside the program
# that gives the exported names their ASCII readings.
packages+=(libmecab-dev mecab-ipadic-utf8)
if [ "${1:-}" = "test" ]; then
  # Independent FBX readers that check the converter's output.
  packages+=(libgtest-dev libgmock-dev libassimp-dev assimp-utils blender)
  # The fuzz targets of the model readers: clang, and the libFuzzer runtime,
  # which clang only recommends.
  packages+=(clang libclang-rt-14-dev)
  # Node runs three.js' FBX loader; a Node installed otherwise serves too.
  if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
    packages+=(nodejs npm)
  fi
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
  else
    echo "Missing packages: ${missing[*]}" >&2
    echo "Install them with: sudo apt-get install ${missing[*]}" >&2
    exit 1
  fi
fi

if [ "${1:-}" = "test" ]; then
  "$(dirname "${BASH_SOURCE[0]}")/ensure-three.sh"
fi
