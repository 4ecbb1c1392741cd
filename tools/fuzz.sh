#!/usr/bin/env bash
# Fuzzes the engine: builds its libFuzzer target with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer in build-fuzz/, and runs it for the given number of seconds
# (60 by default), starting from seeds made of the test fixtures and from the corpus that
# earlier runs grew in build-fuzz/fuzz-corpus. A crash, a hang or a broken promise of the engine
# ends it with a non-zero status and leaves the input that caused it in build-fuzz/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
build="$root/build-fuzz"

cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSEMBRIK_SANITIZE=ON -DSEMBRIK_FUZZ=ON -DSEMBRIK_WINDOW=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target engine_fuzz fuzz_seeds
"$build/tests/fuzz/fuzz_seeds" "$build/fuzz-seeds"
mkdir -p "$build/fuzz-corpus"

cd "$build"
status=0
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "$build/tests/fuzz/engine_fuzz" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
  -artifact_prefix="$build/" "$build/fuzz-corpus" "$build/fuzz-seeds" >"$build/fuzz.log" 2>&1 || status=$?
if ((status != 0)); then
  tail -n 60 "$build/fuzz.log"
  echo "fuzz: the engine failed on an input, kept in $build (log: $build/fuzz.log)" >&2
  exit "$status"
fi
grep -E '^(Done|stat::number_of_executed_units|stat::average_exec_per_sec|stat::new_units_added)' "$build/fuzz.log"
