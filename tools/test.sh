#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: a plain build and its Debian package,
# then the same tests under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/tools/install-deps.sh"
jobs="$(nproc)"
export QT_QPA_PLATFORM=offscreen

cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" -j "$jobs"
ctest --test-dir "$root/build" --output-on-failure -j "$jobs"
"$root/tools/check-package.sh"

cmake -S "$root" -B "$root/build-sanitize" -DCMAKE_BUILD_TYPE=Debug -DSEMBRIK_SANITIZE=ON >/dev/null
cmake --build "$root/build-sanitize" -j "$jobs"

# The engine under libFuzzer for a fixed number of executions from the committed inputs, the same
# on every run; tools/fuzz.sh SECONDS is the open-ended search.
"$root/tools/fuzz.sh" --fixed

ASAN_OPTIONS=abort_on_error=1:detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$root/build-sanitize" --output-on-failure -j "$jobs"
