#!/usr/bin/env bash
# Whole conversions on a few processor sets (taskset): a tiny model under a
# motion as long as a bake may be, where the recording's hand-off to the pool
# is nearly all the work, and Gene with one motion, eight motions and one
# motion of 30,001 frames. For each case and set: the fastest wall time of
# REPEATS runs, with that run's user and system CPU time, its voluntary and
# involuntary context switches and its peak memory. More processors should
# never be slower.
#
#   bench/processors.sh BUILD_DIR [REPEATS] [CPU_LIST ...]
#
# BUILD_DIR is a build configured with -DVELMORA_BENCH=ON (use Release) that
# holds velmora and bench/make_long_vmd. CPU lists default to "0,1" and "0-7".
# VELMORA=path times another executable on the same inputs (a build without
# make_long_vmd, say); KEEP=folder keeps each case's outputs there, one folder
# per case and set, to compare builds byte for byte. Needs /usr/bin/time.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$(cd "${1:?usage: bench/processors.sh BUILD_DIR [REPEATS] [CPU_LIST ...]}" && pwd)"
repeats="${2:-3}"
shift $(( $# >= 2 ? 2 : 1 ))
sets=("$@")
[ ${#sets[@]} -gt 0 ] || sets=("0,1" "0-7")
velmora="${VELMORA:-$build/velmora}"
make_vmd="$build/bench/make_long_vmd"
data="$here/../../shared/testdata"
[ -x "$velmora" ] && [ -x "$make_vmd" ] || { echo "processors: build velmora and make_long_vmd first" >&2; exit 2; }

work="$(mktemp -d "${TMPDIR:-/tmp}/velmora-processors-XXXXXX")"
trap 'rm -rf "$work"' EXIT
# Motions are copied: a run writes each motion's .anim.bytes beside it.
mkdir -p "$work/in"
"$make_vmd" "$work/in/limit.vmd" 1048575
"$make_vmd" "$work/in/long.vmd" 30000
gene=(26_mortifying.vmd 02_laugh.vmd stand.vmd)
for name in "${gene[@]}"; do cp "$data/gene/motion/$name" "$work/in/$name"; done
eight=()
for i in $(seq 0 7); do
  cp "$work/in/${gene[i % 3]}" "$work/in/${i}_${gene[i % 3]}"
  eight+=("$work/in/${i}_${gene[i % 3]}")
done

cases=(
  "tiny-limit|$data/tiny/constraint_test.pmx $work/in/limit.vmd"
  "gene-1|$data/gene/Gene_light.pmx $work/in/26_mortifying.vmd"
  "gene-8|$data/gene/Gene_light.pmx ${eight[*]}"
  "gene-30001|$data/gene/Gene_light.pmx $work/in/long.vmd"
)

printf '%-11s %-8s %8s %8s %8s %9s %9s %8s\n' case cpus wall_s user_s sys_s vol_cs invol_cs rss_MiB
for entry in "${cases[@]}"; do
  IFS='|' read -r name inputs <<< "$entry"
  for cpus in "${sets[@]}"; do
    best=""
    for _ in $(seq "$repeats"); do
      rm -rf "$work/out" && mkdir "$work/out"
      # shellcheck disable=SC2086
      taskset -c "$cpus" /usr/bin/time -o "$work/time" -f "%e %U %S %w %c %M" \
        "$velmora" $inputs -o "$work/out/result" > "$work/log" 2>&1 || { cat "$work/log" >&2; exit 1; }
      read -r wall user sys voluntary involuntary rss < "$work/time"
      if [ -z "$best" ] || (( $(echo "$wall < ${best%% *}" | bc -l) )); then
        best="$wall $user $sys $voluntary $involuntary $rss"
      fi
    done
    read -r wall user sys voluntary involuntary rss <<< "$best"
    printf '%-11s %-8s %8s %8s %8s %9s %9s %8s\n' "$name" "$cpus" "$wall" "$user" "$sys" "$voluntary" "$involuntary" \
      "$(echo "scale=1; $rss / 1024" | bc -l)"
    if [ -n "${KEEP:-}" ]; then
      mkdir -p "$KEEP/$name-$cpus"
      cp "$work/out"/* "$KEEP/$name-$cpus/"
      cp "$work/in"/*.anim.bytes "$KEEP/$name-$cpus/" 2>/dev/null || true
    fi
    rm -f "$work/in"/*.anim.bytes
  done
done
