#!/usr/bin/env bash
# Scaling benchmark of the static conversion (model to binary FBX): scaled
# copies of a PMX model are converted one after another and the wall time,
# CPU time and peak memory of each run are printed, with ratios to the
# unscaled model.
#
#   bench/scaling.sh BUILD_DIR [MODEL.pmx] [REPEATS]
#
# BUILD_DIR is a build configured with -DVELMORA_BENCH=ON (use Release);
# it must hold velmora and bench/make_scaled_pmx. MODEL defaults to Gene
# from the shared test data. Each case runs REPEATS times (default 3) and
# the fastest run (by CPU time) counts. Ratios: "model-no-shapes" against
# "model", the scaled cases against "x1". Needs /usr/bin/time and bc.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$(cd "${1:?usage: bench/scaling.sh BUILD_DIR [MODEL.pmx] [REPEATS]}" && pwd)"
model="${2:-$here/../../shared/testdata/gene/Gene_light.pmx}"
repeats="${3:-3}"
velmora="$build/velmora"
scale="$build/bench/make_scaled_pmx"
[ -x "$velmora" ] && [ -x "$scale" ] || { echo "scaling: build velmora and make_scaled_pmx first" >&2; exit 2; }

work="$(mktemp -d "${TMPDIR:-/tmp}/velmora-scaling-XXXXXX")"
trap 'rm -rf "$work"' EXIT
cat > "$work/shapes.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<VELMORAConfig><globalSettings><exportFBXFormat>binary</exportFBXFormat></globalSettings></VELMORAConfig>
XML
cat > "$work/noshapes.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<VELMORAConfig><globalSettings><exportFBXFormat>binary</exportFBXFormat><blendShapesFlag>0</blendShapesFlag></globalSettings></VELMORAConfig>
XML

# case name, make_scaled_pmx options (empty: the model itself), conf. The
# scaled cases are compared with x1, the model rewritten the same way.
cases=(
  "model||shapes"
  "model-no-shapes||noshapes"
  "x1|--copies 1|shapes"
  "x4|--copies 4|shapes"
  "x16|--copies 16|shapes"
  "x4-morphs|--copies 4 --scale-morphs|shapes"
  "x16-morphs|--copies 16 --scale-morphs|shapes"
  "2000-morphs|--morphs 2000|shapes"
  "2000-bones|--bones 2000|shapes"
)

# run FILE CONF OUT: prints "wall cpu rss_kib" of the fastest run.
run() {
  local best="" line wall user sys rss cpu
  for _ in $(seq "$repeats"); do
    line="$( { /usr/bin/time -f "TIME %e %U %S %M" "$velmora" "$1" -conf "$2" -o "$3" > "$work/log" 2>&1; } 2>&1 | grep '^TIME' || true)"
    [ -n "$line" ] || line="$(grep '^TIME' "$work/log" | tail -1)"
    read -r _ wall user sys rss <<< "$line"
    cpu="$(echo "$user + $sys" | bc -l)"
    if [ -z "$best" ] || (( $(echo "$cpu < $(cut -d' ' -f2 <<< "$best")" | bc -l) )); then
      best="$wall $cpu $rss"
    fi
  done
  echo "$best"
}

printf '%-16s %9s %9s %7s %6s %8s %8s %9s %7s %7s\n' case vertices triangles morphs bones wall_s cpu_s rss_MiB cpu_x rss_x
base_cpu=""; base_rss=""
for entry in "${cases[@]}"; do
  IFS='|' read -r name options conf <<< "$entry"
  input="$model"
  if [ -n "$options" ]; then
    input="$work/$name.pmx"
    # shellcheck disable=SC2086
    "$scale" "$model" "$input" $options > "$work/scaled.txt"
  else
    "$scale" "$model" "$work/probe.pmx" > "$work/scaled.txt"
  fi
  read -r vertices triangles morphs bones <<< "$(sed -E 's/.*: ([0-9]+) vertices, ([0-9]+) triangles, [0-9]+ materials, ([0-9]+) bones, ([0-9]+) vertex morphs/\1 \2 \4 \3/' <(tail -1 "$work/scaled.txt"))"
  read -r wall cpu rss <<< "$(run "$input" "$work/$conf.xml" "$work/out-$name")"
  rss_mib="$(echo "scale=1; $rss / 1024" | bc -l)"
  case "$name" in model|x1) base_cpu="$cpu"; base_rss="$rss" ;; esac
  cpu_x="$(echo "scale=2; $cpu / $base_cpu" | bc -l)"
  rss_x="$(echo "scale=2; $rss / $base_rss" | bc -l)"
  printf '%-16s %9s %9s %7s %6s %8s %8s %9s %7s %7s\n' "$name" "$vertices" "$triangles" "$morphs" "$bones" "$wall" "$cpu" "$rss_mib" "$cpu_x" "$rss_x"
  rm -f "$work"/out-"$name".* "$work/$name.pmx"
done
