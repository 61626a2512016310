#!/usr/bin/env bash
# Fails when a library under src/ includes a header of a library that comes
# after it in the layer order (foundation, config, model, prepare, fbx,
# export, motion, app): the libraries must depend one way.
set -euo pipefail
src="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/src}"
order=(foundation config model prepare fbx export motion app)
status=0
for ((i = 0; i < ${#order[@]}; i++)); do
  lib="${order[$i]}"
  [ -d "$src/$lib" ] || continue
  for ((j = i + 1; j < ${#order[@]}; j++)); do
    later="${order[$j]}"
    if hits=$(grep -rn --include='*.h' --include='*.cpp' "#include \"$later/" "$src/$lib"); then
      echo "$lib must not include $later:"
      echo "$hits"
      status=1
    fi
  done
done
# The model's folders depend one way too: records, physics, pose, humanoid,
# read; a folder never includes one after it.
folders=(records physics pose humanoid read)
for ((i = 0; i < ${#folders[@]}; i++)); do
  folder="${folders[$i]}"
  [ -d "$src/model/$folder" ] || continue
  for ((j = i + 1; j < ${#folders[@]}; j++)); do
    later="${folders[$j]}"
    if hits=$(grep -rn --include='*.h' --include='*.cpp' "#include \"model/$later/" "$src/model/$folder"); then
      echo "model/$folder must not include model/$later:"
      echo "$hits"
      status=1
    fi
  done
done
# Every model source sits in one of those folders.
if loose=$(find "$src/model" -maxdepth 1 \( -name '*.h' -o -name '*.cpp' \)) && [ -n "$loose" ]; then
  echo "model sources outside the model's folders:"
  echo "$loose"
  status=1
fi
# The analysis library (mecab) is loaded by the program at run time and
# shares no code with it.
if [ -d "$src/mecab" ]; then
  for lib in "${order[@]}"; do
    if hits=$(grep -rn --include='*.h' --include='*.cpp' "#include \"$lib/" "$src/mecab"); then
      echo "mecab must not include $lib:"
      echo "$hits"
      status=1
    fi
  done
fi
exit $status
