#!/usr/bin/env bash
# Builds velmora (Release) and runs it with the given arguments.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$here/tools/ensure-deps.sh"
cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=OFF >/dev/null
cmake --build "$here/build" --target velmora -j"$(nproc)" >/dev/null
exec "$here/build/velmora" "$@"
