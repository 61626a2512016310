#!/usr/bin/env bash
# Builds velmora (Release) and runs it with the given arguments; without
# arguments it converts the sample character the build generates, with its
# motion.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$here/tools/ensure-deps.sh"
cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=OFF >/dev/null
cmake --build "$here/build" --target velmora -j"$(nproc)" >/dev/null
if [ $# -eq 0 ]; then
  exec "$here/build/velmora" "$here/build/sample/velmora_sample.pmx" "$here/build/sample/velmora_sample.vmd"
fi
exec "$here/build/velmora" "$@"
