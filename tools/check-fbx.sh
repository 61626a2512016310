#!/usr/bin/env bash
# Loads FBX files with independent readers and fails on any complaint.
#
#   tools/check-fbx.sh --assimp PATH [--blender PATH] [--three DIR [--pose PATH] [--node PATH]]
#                      [--allow REGEX]... [--expect REGEX]... FILE.fbx...
#
# --assimp   assimp_check (built from shared/fbx/tools/assimp_check.cpp); run as
#            `assimp_check FILE --validate`. A nonzero exit or any "LOG:" line
#            (an importer warning or error) fails, unless the line matches an
#            --allow pattern.
# --blender  Blender, run headless with shared/fbx/tools/blender_fbx_summary.py
#            on binary files only (Blender cannot read ASCII FBX). A nonzero
#            exit or an error line fails. Without --blender, Blender is skipped.
# --summary  the Blender script (default: shared/fbx/tools beside the repository).
# --three    a folder whose node_modules holds three (tools/ensure-three.sh):
#            three.js' FBX loader reads every file (tools/check-fbx-three.mjs,
#            run with --node, default `node`). A nonzero exit or a loader
#            warning ("THREE-WARN:") fails, unless the line matches --allow.
# --pose     pose_assimp (built from tools/pose-assimp.cpp): with --three,
#            a file with animations is posed by Assimp at a few frames and
#            three.js must put every bone at the same place (within 1e-4 of
#            the posed skeleton's size).
# --expect   an extended regular expression that the combined output of a file
#            must match (for example 'summary: meshes=1 ').
#
# Every reader's output is printed, so callers can grep the summaries.
# Exit status: 0 when every file passed, 1 when one failed, 2 on bad usage.
set -uo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
assimp=""
blender=""
three=""
pose=""
node="node"
summary="$here/../../shared/fbx/tools/blender_fbx_summary.py"
allow=()
expect=()
files=()

usage() {
  sed -n '2,29p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

while [ $# -gt 0 ]; do
  case "$1" in
    --assimp) assimp="${2:-}"; shift 2 ;;
    --blender) blender="${2:-}"; shift 2 ;;
    --summary) summary="${2:-}"; shift 2 ;;
    --three) three="${2:-}"; shift 2 ;;
    --pose) pose="${2:-}"; shift 2 ;;
    --node) node="${2:-}"; shift 2 ;;
    --allow) allow+=("${2:-}"); shift 2 ;;
    --expect) expect+=("${2:-}"); shift 2 ;;
    -h|--help) usage ;;
    --*) echo "check-fbx: unknown option $1" >&2; usage ;;
    *) files+=("$1"); shift ;;
  esac
done
[ ${#files[@]} -gt 0 ] || usage
[ -n "$assimp" ] && [ -x "$assimp" ] || { echo "check-fbx: --assimp must name an executable" >&2; exit 2; }
if [ -n "$three" ] && [ ! -f "$three/node_modules/three/package.json" ]; then
  echo "check-fbx: --three must name a folder with node_modules/three" >&2
  exit 2
fi
if [ -n "$pose" ] && [ ! -x "$pose" ]; then
  echo "check-fbx: --pose must name an executable" >&2
  exit 2
fi
if [ -n "$blender" ] && [ ! -f "$summary" ]; then
  echo "check-fbx: Blender script not found: $summary" >&2
  exit 2
fi

is_binary() {
  [ "$(head -c 18 "$1" 2>/dev/null)" = "Kaydara FBX Binary" ]
}

allowed() {
  local line="$1" pattern
  for pattern in ${allow[@]+"${allow[@]}"}; do
    [[ "$line" =~ $pattern ]] && return 0
  done
  return 1
}

# check_file FILE: prints each reader's output, then "PASSED: FILE" or
# "FAILED: <reader>: <reason>: FILE" lines.
check_file() {
  local file="$1" out status line failed=0 all=""

  echo "== assimp: $file"
  out="$("$assimp" "$file" --validate 2>&1)"
  status=$?
  printf '%s\n' "$out"
  all+="$out"$'\n'
  if [ $status -ne 0 ]; then
    echo "FAILED: assimp: exit status $status: $file"
    failed=1
  fi
  while IFS= read -r line; do
    if [[ "$line" == LOG:* ]] && ! allowed "$line"; then
      echo "FAILED: assimp: importer complained: $file"
      failed=1
      break
    fi
  done <<< "$out"

  if [ -n "$blender" ]; then
    if is_binary "$file"; then
      echo "== blender: $file"
      out="$("$blender" -b --factory-startup --python-exit-code 1 --python "$summary" -- "$file" 2>&1)"
      status=$?
      printf '%s\n' "$out"
      all+="$out"$'\n'
      if [ $status -ne 0 ]; then
        echo "FAILED: blender: exit status $status: $file"
        failed=1
      elif grep -qE '^(IMPORT-ERROR|Error|Traceback)' <<< "$out"; then
        echo "FAILED: blender: error output: $file"
        failed=1
      elif ! grep -q "^import result: {'FINISHED'}" <<< "$out"; then
        echo "FAILED: blender: import did not finish: $file"
        failed=1
      fi
    else
      echo "== blender: skipped (ASCII): $file"
    fi
  fi

  if [ -n "$three" ]; then
    check_three "$file" || failed=1
    all+="$three_out"$'\n'
  fi

  local pattern
  for pattern in ${expect[@]+"${expect[@]}"}; do
    if ! grep -qE -- "$pattern" <<< "$all"; then
      echo "FAILED: expected output missing: $pattern: $file"
      failed=1
    fi
  done

  if [ $failed -eq 0 ]; then
    echo "PASSED: $file"
  fi
  return $failed
}

# check_three FILE: three.js loads FILE and, with --pose, poses its
# animations where Assimp does. Leaves the output in three_out.
three_out=""
check_three() {
  local file="$1" poses="" status line failed=0
  local args=(--three "$three" "$file")
  if [ -n "$pose" ]; then
    poses="$(mktemp)"
    # A file without animations has nothing to pose.
    if "$pose" "$file" > "$poses" 2>/dev/null && [ -s "$poses" ]; then
      args+=(--poses "$poses")
    fi
  fi
  echo "== three: $file"
  three_out="$("$node" "$here/check-fbx-three.mjs" "${args[@]}" 2>&1)"
  status=$?
  [ -n "$poses" ] && rm -f "$poses"
  printf '%s\n' "$three_out"
  if [ $status -ne 0 ]; then
    echo "FAILED: three: exit status $status: $file"
    failed=1
  fi
  while IFS= read -r line; do
    if [[ "$line" == THREE-WARN:* ]] && ! allowed "$line"; then
      echo "FAILED: three: loader warned: $file"
      failed=1
      break
    fi
  done <<< "$three_out"
  return $failed
}

result=0
for f in "${files[@]}"; do
  if [ ! -f "$f" ]; then
    echo "FAILED: no such file: $f"
    result=1
    continue
  fi
  check_file "$f" || result=1
done
exit $result
