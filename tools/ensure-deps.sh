#!/usr/bin/env bash
# Installs the Debian packages the build (and, with "test", the tests) needs.
# As root missing packages are installed with apt-get; otherwise the script
# names them and fails.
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
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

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
