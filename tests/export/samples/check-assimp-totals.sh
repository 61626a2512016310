#!/bin/sh
# Totals over every mesh Assimp reads from one FBX file.
#
#   check-assimp-totals.sh ASSIMP_CHECK FILE.fbx FACES SHAPES
#
# Assimp splits each mesh by material, so the counts are summed over its
# meshes: the faces must add up to FACES, the distinct blend-shape names
# must number SHAPES, and every material must name a diffuse texture.
set -u
[ $# -eq 4 ] || { echo "usage: $0 ASSIMP_CHECK FILE.fbx FACES SHAPES" >&2; exit 2; }
out="$("$1" "$2")" || { printf '%s\n' "$out"; echo "FAILED: assimp could not read $2"; exit 1; }

faces="$(printf '%s\n' "$out" | awk '/^mesh /{for(i=1;i<=NF;i++) if($i ~ /^faces=/){split($i,f,"=");s+=f[2]}} END{print s+0}')"
shapes="$(printf '%s\n' "$out" | grep '^mesh ' | grep -o '\[[^]]*\]' | sort -u | wc -l)"
bare="$(printf '%s\n' "$out" | grep -c '^material .* diffuse_texture=-$')"
echo "faces=$faces shapes=$shapes materials_without_texture=$bare"

status=0
[ "$faces" -eq "$3" ] || { echo "FAILED: faces $faces, expected $3"; status=1; }
[ "$shapes" -eq "$4" ] || { echo "FAILED: distinct blend shapes $shapes, expected $4"; status=1; }
[ "$bare" -eq 0 ] || { echo "FAILED: $bare materials without a diffuse texture"; status=1; }
exit $status
