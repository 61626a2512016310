#!/usr/bin/env bash
# Builds and runs every test twice: a normal build, then a build with
# AddressSanitizer and UndefinedBehaviorSanitizer; the sanitizer pass ends with
# a minute of libFuzzer on each model reader and on the motion reader. Exits
# non-zero on any failure.
#
# The sanitizer pass leaves out the checks labelled fbx_readers: they load the
# written files in Assimp and Blender, which are not instrumented, and the
# normal pass already runs them. The conversions that write those files still
# run under the sanitizers.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$here/tools/ensure-deps.sh" test
jobs="$(nproc)"

# Line tables only: enough for file and line in failures and sanitizer stack
# traces, at a fraction of the compile and link time of full debug info.
debug_info=-g1

# phase <name> <command>...: runs the command and says how long it took, so
# that a slow CI run shows where its time went.
phase() {
  local name="$1" start=$SECONDS; shift
  "$@"
  echo "--- $name: $((SECONDS - start)) s"
}

quiet() {
  "$@" >/dev/null
}

# run_suite <dir> <ctest arguments> -- <cmake arguments>
run_suite() {
  local dir="$1"; shift
  local ctest_args=()
  while [ "$1" != "--" ]; do ctest_args+=("$1"); shift; done
  shift
  echo "=== $(basename "$dir") ==="
  phase "$(basename "$dir") configure" quiet cmake -S "$here" -B "$dir" "$@"
  phase "$(basename "$dir") build" cmake --build "$dir" -j"$jobs"
  phase "$(basename "$dir") tests" ctest --test-dir "$dir" --output-on-failure -j"$jobs" ${ctest_args[@]+"${ctest_args[@]}"}
}

run_suite "$here/build-test" -- -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 $debug_info -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 $debug_info -DNDEBUG"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite "$here/build-asan" -LE fbx_readers -- -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON \
  -DCMAKE_CXX_FLAGS_DEBUG="$debug_info" -DCMAKE_C_FLAGS_DEBUG="$debug_info"

# libFuzzer on the PMD, PMX and VMD readers, built with clang and the sanitizers;
# the libraries get coverage instrumentation without libFuzzer's main. The
# seeds are written by the test builders; what the fuzzer finds interesting
# goes to a scratch folder, a crashing input to build-fuzz/fuzz-<reader>-*.
# Each fuzzer is single-threaded: as many run side by side as there are cores,
# each for its full minute.
run_fuzz() {
  local dir="$here/build-fuzz"
  echo "=== $(basename "$dir") ==="
  CC=clang CXX=clang++ phase "build-fuzz configure" quiet cmake -S "$here" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVELMORA_SANITIZE=ON -DVELMORA_FUZZ=ON \
    -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 $debug_info -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 $debug_info -DNDEBUG"
  phase "build-fuzz build" cmake --build "$dir" -j"$jobs" --target fuzz_pmd fuzz_pmx fuzz_vmd fuzz_seeds
  rm -rf "$dir/corpus"
  local reader
  for reader in pmd pmx vmd; do
    mkdir -p "$dir/corpus/$reader" "$dir/corpus/$reader-found"
  done
  "$dir/tests/fuzz/fuzz_seeds" "$dir/corpus/pmd" "$dir/corpus/pmx" "$dir/corpus/vmd"
  phase "fuzzing" fuzz_readers "$dir" pmd pmx vmd
}

# fuzz_readers <dir> <reader>...: runs the readers' fuzzers, $jobs at a time.
fuzz_readers() {
  local dir="$1" failed=0 reader pid; shift
  while [ $# -gt 0 ]; do
    local batch=() pids=()
    while [ $# -gt 0 ] && [ ${#batch[@]} -lt "$jobs" ]; do
      reader="$1"; shift
      echo "fuzzing the $reader reader for 60 seconds"
      "$dir/tests/fuzz/fuzz_$reader" -max_total_time=60 -timeout=10 -artifact_prefix="$dir/fuzz-$reader-" \
        "$dir/corpus/$reader-found" "$dir/corpus/$reader" >"$dir/fuzz-$reader.log" 2>&1 &
      batch+=("$reader"); pids+=($!)
    done
    local i
    for i in "${!batch[@]}"; do
      reader="${batch[$i]}"
      if wait "${pids[$i]}"; then
        tail -n 1 "$dir/fuzz-$reader.log"
      else
        tail -n 60 "$dir/fuzz-$reader.log"
        echo "FAILED: fuzz_$reader found an input that breaks the reader (see $dir)" >&2
        failed=1
      fi
    done
  done
  return $failed
}

ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 run_fuzz
