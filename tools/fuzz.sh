#!/usr/bin/env bash
# Fuzzes the engine: builds its libFuzzer target with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer in build-fuzz/, and runs it from the seeds made of the test fixtures
# and from tests/fuzz/regressions/, the inputs that once failed, with the chunk codes of
# tests/fuzz/avi.dict to put into them.
#
#   tools/fuzz.sh [SECONDS]  The open-ended search: a random seed, for SECONDS (60 by default), also
#                            from the corpus that earlier runs grew in build-fuzz/fuzz-corpus.
#   tools/fuzz.sh --fixed    What tools/test.sh runs: the same seed and number of executions every
#                            time, from the committed inputs only, so that a commit gets the same
#                            verdict on every run.
#
# A crash, a hang or a broken promise of the engine ends it with a non-zero status and leaves the
# input that caused it in build-fuzz/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-fuzz"
fixed_seed=1
fixed_runs=30000

if [[ "${1:-}" == "--fixed" ]]; then
  # The checkout's folder ends up in the binary (in the sanitizers' source locations), moving its
  # data and so the pointer values the search feeds on: the fixed run builds a copy of the sources
  # in one fixed place, so that every checkout, wherever it lies, runs the very same binary.
  fixed=/tmp/sembrik-fixed-fuzz
  incoming="$fixed/incoming"
  rm -rf "$incoming"
  mkdir -p "$incoming" "$fixed/src"
  tar -C "$root" --exclude='./.git' --exclude='./build*' --exclude='./out' -cf - . | tar -C "$incoming" -xf -
  # The build there goes on from the last one, maybe of another checkout, whose objects can be
  # newer than a changed file's time in this one: a file whose content changed is copied with
  # the time of the copy, so that exactly what changed is built again.
  (cd "$incoming" && find . -type f -print0) | while IFS= read -r -d '' file; do
    if ! cmp -s "$incoming/$file" "$fixed/src/$file"; then
      mkdir -p "$(dirname "$fixed/src/$file")"
      cp "$incoming/$file" "$fixed/src/$file"
    fi
  done
  (cd "$fixed/src" && find . -type f -print0) | while IFS= read -r -d '' file; do
    [[ -e "$incoming/$file" ]] || rm -f "$fixed/src/$file"
  done
  root="$fixed/src"
  build="$fixed/build"
fi

cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSEMBRIK_SANITIZE=ON -DSEMBRIK_FUZZ=ON -DSEMBRIK_WINDOW=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target engine_fuzz fuzz_seeds
rm -rf "$build/fuzz-seeds"
"$build/tests/fuzz/fuzz_seeds" "$build/fuzz-seeds"
# In order of their names: the fuzzer takes its first inputs in the order given.
seed_inputs="$(find "$build/fuzz-seeds" "$root/tests/fuzz/regressions" -type f | LC_ALL=C sort | paste -sd, -)"

run=()
if [[ "${1:-}" == "--fixed" ]]; then
  # A fresh corpus each time, and no reloading of it while the run goes on. The addresses stay put
  # where the system allows it: pointer values, compared in the engine's code and fed back into
  # the mutations, would otherwise steer the search differently from run to run.
  corpus="$build/fuzz-corpus-fixed"
  rm -rf "$corpus"
  mkdir -p "$corpus"
  # The environment lies on the stack too, so it is the same small one everywhere.
  run=(env -i PATH=/usr/bin:/bin)
  if setarch "$(uname -m)" -R true 2>/dev/null; then
    run+=(setarch "$(uname -m)" -R)
  else
    echo "fuzz: addresses cannot be fixed here; the run may take another path than elsewhere" >&2
  fi
  options=(-seed="$fixed_seed" -runs="$fixed_runs" -reload=0)
else
  corpus="$build/fuzz-corpus"
  mkdir -p "$corpus"
  options=(-max_total_time="${1:-60}")
fi

cd "$build"
status=0
"${run[@]}" env ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "$build/tests/fuzz/engine_fuzz" "${options[@]}" -timeout=10 -print_final_stats=1 \
  -artifact_prefix="$build/" -dict="$root/tests/fuzz/avi.dict" -seed_inputs="$seed_inputs" "$corpus" >"$build/fuzz.log" 2>&1 || status=$?
if ((status != 0)); then
  tail -n 60 "$build/fuzz.log"
  echo "fuzz: the engine failed on an input, kept in $build (log: $build/fuzz.log)" >&2
  exit "$status"
fi
grep -E '^(Done|#[0-9]+[[:space:]]+DONE|stat::number_of_executed_units|stat::average_exec_per_sec|stat::new_units_added)' "$build/fuzz.log"
