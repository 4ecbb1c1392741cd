#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: a plain build and its Debian package,
# then the same tests under AddressSanitizer and UndefinedBehaviorSanitizer. The tests that run
# real players, encoders and download clients (label external) run in the sanitized build only.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/tools/install-deps.sh"
jobs="$(nproc)"
export QT_QPA_PLATFORM=offscreen
trap 'kill $(jobs -p) 2>/dev/null || true' EXIT

cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" -j "$jobs"
ctest --test-dir "$root/build" --output-on-failure -j "$jobs" -LE external

# The package check keeps one core busy at most: it runs beside the sanitized build.
"$root/tools/check-package.sh" >"$root/build/check-package.log" 2>&1 &
package=$!
cmake -S "$root" -B "$root/build-sanitize" -DCMAKE_BUILD_TYPE=Debug -DSEMBRIK_SANITIZE=ON >/dev/null
cmake --build "$root/build-sanitize" -j "$jobs"
status=0
wait "$package" || status=$?
cat "$root/build/check-package.log"
((status == 0)) || exit "$status"

# The engine under libFuzzer for a fixed number of executions from the committed inputs, the same
# on every run; tools/fuzz.sh SECONDS is the open-ended search. Alone: beside the sanitized build
# it ran at a quarter of its speed and held everything after it up.
"$root/tools/fuzz.sh" --fixed

# The torrent downloads wait on their peers most of the time: they run beside the other tests
# rather than taking one of the cores' turns.
export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Listed once first, so that the two runs do not both write the test programs' lists of tests.
ctest --test-dir "$root/build-sanitize" -N >/dev/null
ctest --test-dir "$root/build-sanitize" --output-on-failure -j "$jobs" -L waits >"$root/build-sanitize/waiting-tests.log" 2>&1 &
waiting=$!
ctest --test-dir "$root/build-sanitize" --output-on-failure -j "$jobs" -LE waits || status=$?
wait "$waiting" || status=$?
cat "$root/build-sanitize/waiting-tests.log"
exit "$status"
