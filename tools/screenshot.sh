#!/usr/bin/env bash
# Builds the program, makes a partly downloaded movie, and under a virtual X server lets the
# program's own windows rebuild its index and show the About window; saves a PNG of each
# window into the folder given (default out/screenshots). SEMBRIK_BUILD names another build
# folder than build/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath -m "${SEMBRIK_BUILD:-$root/build}")"
output="$(realpath -m "${1:-$root/out/screenshots}")"
"$root/tools/install-deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target sembrik_screenshot

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
movie="$work/partial download.avi"
ffmpeg -loglevel error -f lavfi -i testsrc=size=160x120:rate=10 -t 3 -c:v mjpeg "$movie"
full_size="$(stat -c %s "$movie")"
truncate -s $((full_size * 2 / 3)) "$movie"
echo "movie: $full_size bytes cut to $(stat -c %s "$movie")"

mkdir -p "$output"
cd "$work"
xvfb-run -a -s "-screen 0 1024x768x24" "$build/ui/sembrik_screenshot" "$output" "$movie"
echo "movie after the rebuild: $(stat -c %s "$movie") bytes"
