#!/usr/bin/env bash
# Measures the rebuild on a large partial download (about 1 GiB declared, 160,000 chunks) against
# three floor walkers and ffmpeg re-muxing, and the walk of the same movie created at full size
# with an unwritten tail (zeros written out, or a hole) against reading its movie list once, warm
# and (as root) cold, then the rebuild's peak memory and its system calls per chunk. Not part of
# the test suite.
#
#   bench/run.sh [FOLDER]      FOLDER gets up to 4 GB of scratch files, removed at the end
#                               (default: /var/tmp/sembrik-bench)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-bench"
folder="${1:-/var/tmp/sembrik-bench}"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSEMBRIK_BENCH=ON -DSEMBRIK_WINDOW=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target sembrik_bench sembrik-cli floor_walk >/dev/null

mkdir -p "$folder"
trap 'rm -f "$folder"/sample.avi "$folder"/download.avi "$folder"/rebuilt.avi "$folder"/full-size.avi "$folder"/full-size-sparse.avi \
  "$folder"/remuxed.avi' EXIT
cd "$folder"

# The real headers and chunk pattern: MPEG-4 Part 2 video with a key frame every 2 s and MP3 audio.
ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=320x240:rate=25:duration=20 \
  -f lavfi -i sine=frequency=440:sample_rate=44100:duration=20 \
  -c:v mpeg4 -g 50 -c:a libmp3lame -b:a 128k sample.avi

echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(free -g | awk '/Mem:/ {print $2}') GiB RAM, $(uname -r), load average $(cut -d' ' -f1-3 /proc/loadavg)"
"$build/bench/sembrik_bench" --sample=sample.avi --folder="$folder"

# Peak memory and system calls of one more rebuild of the rebuilt file, which the bench left behind.
cli="$build/cli/sembrik-cli"
for file in rebuilt.avi; do
  chunks=$("$cli" check "$file" | sed -n 's/.*Complete chunks: \([0-9]*\),.*/\1/p')
  echo
  echo "Peak memory of a rebuild of $file (warm):"
  /usr/bin/time -v "$cli" rebuild "$file" 2>&1 >/dev/null | grep -E 'Maximum resident|Elapsed'
  echo "System calls of a rebuild of $file, $chunks chunks (strace -c -f):"
  strace -c -f -o strace.txt "$cli" rebuild "$file" >/dev/null
  calls=$(awk '/^100.00/ {print $4}' strace.txt)
  sed -n '1,/^100.00/p' strace.txt | grep -vE '^-|^%' | sort -k4 -n -r | head -5
  rm -f strace.txt
  awk -v c="$calls" -v n="$chunks" 'BEGIN { printf "%d calls in all, %.4f per chunk\n", c, c / n }'
done
echo
echo "Peak memory of a check of full-size.avi (warm):"
/usr/bin/time -v "$cli" check full-size.avi 2>&1 >/dev/null | grep -E 'Maximum resident|Elapsed'
echo "Load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
