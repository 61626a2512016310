#!/usr/bin/env bash
# Conversions of Gene with 1, 2, 4, 8 and 20 motions (its three motions in
# turn), the motions baked one at a time (a pool of 1 thread) and side by
# side (the processor count): wall time, CPU time and peak memory of each
# run, and the wall time against one motion.
#
#   bench/motions.sh BUILD_DIR [COUNTS...]
#
# BUILD_DIR is a build configured with -DVELMORA_BENCH=ON (use Release). To
# see a small machine, run it under taskset (taskset -c 0,1 bench/motions.sh ...).
set -euo pipefail
build="$(cd "${1:?usage: bench/motions.sh BUILD_DIR [COUNTS...]}" && pwd)"
shift
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(1 2 4 8 20)
bench="$build/bench/bench_motions"
[ -x "$bench" ] || { echo "motions: build bench_motions first" >&2; exit 2; }
work="$(mktemp -d "${TMPDIR:-/tmp}/velmora-motions-XXXXXX")"
trap 'rm -rf "$work"' EXIT

for threads in 1 0; do
  base=""
  for n in "${counts[@]}"; do
    line="$("$bench" "$threads" "$n" "$work/$threads-$n" 2>&1 >/dev/null | tail -n 1)"
    wall="$(sed -n 's/.*wall \([0-9.]*\) s.*/\1/p' <<<"$line")"
    [ -n "$base" ] || base="$wall"
    printf '%s  (%.2f x one motion)\n' "$line" "$(bc -l <<<"$wall / $base")"
    rm -rf "${work:?}/$threads-$n"
  done
done
