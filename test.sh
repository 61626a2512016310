#!/usr/bin/env bash
# Builds and runs every test twice: a normal build, then a build with
# AddressSanitizer and UndefinedBehaviorSanitizer; the sanitizer pass ends with
# a minute of libFuzzer on each model reader and on the motion reader. Exits
# non-zero on any failure.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$here/tools/ensure-deps.sh" test
jobs="$(nproc)"

run_suite() {
  local dir="$1"; shift
  echo "=== $(basename "$dir") ==="
  cmake -S "$here" -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
  ctest --test-dir "$dir" --output-on-failure -j"$jobs"
}

run_suite "$here/build-test" -DCMAKE_BUILD_TYPE=RelWithDebInfo
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite "$here/build-asan" -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON

# libFuzzer on the PMD, PMX and VMD readers, built with clang and the sanitizers;
# the libraries get coverage instrumentation without libFuzzer's main. The
# seeds are written by the test builders; what the fuzzer finds interesting
# goes to a scratch folder, a crashing input to build-fuzz/fuzz-<reader>-*.
run_fuzz() {
  local dir="$here/build-fuzz"
  echo "=== $(basename "$dir") ==="
  CC=clang CXX=clang++ cmake -S "$here" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVELMORA_SANITIZE=ON -DVELMORA_FUZZ=ON \
    -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
  cmake --build "$dir" -j"$jobs" --target fuzz_pmd fuzz_pmx fuzz_vmd fuzz_seeds
  rm -rf "$dir/corpus"
  local reader
  for reader in pmd pmx vmd; do
    mkdir -p "$dir/corpus/$reader" "$dir/corpus/$reader-found"
  done
  "$dir/tests/fuzz/fuzz_seeds" "$dir/corpus/pmd" "$dir/corpus/pmx" "$dir/corpus/vmd"
  for reader in pmd pmx vmd; do
    echo "fuzzing the $reader reader for 60 seconds"
    if ! "$dir/tests/fuzz/fuzz_$reader" -max_total_time=60 -timeout=10 -artifact_prefix="$dir/fuzz-$reader-" \
        "$dir/corpus/$reader-found" "$dir/corpus/$reader" >"$dir/fuzz-$reader.log" 2>&1; then
      tail -n 60 "$dir/fuzz-$reader.log"
      echo "FAILED: fuzz_$reader found an input that breaks the reader (see $dir)" >&2
      return 1
    fi
    tail -n 1 "$dir/fuzz-$reader.log"
  done
}

ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 run_fuzz
