#!/usr/bin/env bash
# Measures the rebuild on a large partial download (about 1 GiB declared, 160,000 chunks)
# against the floor walkers and ffmpeg re-muxing, and the walk of a full-size download with an
# unwritten tail against reading its movie list once, warm and (as root) cold, then the rebuild's
# peak memory and its system calls per chunk. Not part of the test suite.
#
#   bench/run.sh [FOLDER]      FOLDER gets up to 4 GB of scratch files, removed at the end
#                               (default: /var/tmp/sembrik-bench)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-bench"
folder="${1:-/var/tmp/sembrik-bench}"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSEMBRIK_BENCH=ON -DSEMBRIK_WINDOW=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target sembrik_bench sembrik-cli >/dev/null

mkdir -p "$folder"
trap 'rm -f "$folder"/sample.avi "$folder"/download.avi "$folder"/rebuilt.avi "$folder"/full-size.avi "$folder"/remuxed.avi' EXIT
cd "$folder"

# The real headers and chunk pattern: MPEG-4 Part 2 video with a key frame every 2 s and MP3 audio.
ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=320x240:rate=25:duration=20 \
  -f lavfi -i sine=frequency=440:sample_rate=44100:duration=20 \
  -c:v mpeg4 -g 50 -c:a libmp3lame -b:a 128k sample.avi

echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(free -g | awk '/Mem:/ {print $2}') GiB RAM, $(uname -r)"
"$build/bench/sembrik_bench" --sample=sample.avi --folder="$folder"

# Peak memory and system calls of one more rebuild of the rebuilt file, which the bench left behind.
cli="$build/cli/sembrik-cli"
chunks=$("$cli" check rebuilt.avi | sed -n 's/.*Complete chunks: \([0-9]*\),.*/\1/p')
echo
echo "Peak memory of a rebuild (warm):"
/usr/bin/time -v "$cli" rebuild rebuilt.avi 2>&1 >/dev/null | grep -E 'Maximum resident|Elapsed'
# The resident size above counts the pages of the mapped file; the process's own memory is its
# anonymous part, sampled here while it runs.
"$cli" rebuild rebuilt.avi >/dev/null &
pid=$!
peak=0
while [ -r "/proc/$pid/status" ]; do
  while read -r key value _; do
    if [ "$key" = "RssAnon:" ] && [ "$value" -gt "$peak" ]; then peak=$value; fi
  done <"/proc/$pid/status" 2>/dev/null || true
done
wait "$pid"
echo "	Largest anonymous resident size seen (kbytes): $peak"
echo
echo "System calls of a rebuild of $chunks chunks (strace -c -f):"
strace -c -f -o strace.txt "$cli" rebuild rebuilt.avi >/dev/null
calls=$(awk '/^100.00/ {print $4}' strace.txt)
sed -n '1,/^100.00/p' strace.txt | grep -vE '^-|^%' | sort -k4 -n -r | head -8
rm -f strace.txt
awk -v c="$calls" -v n="$chunks" 'BEGIN { printf "%d calls in all, %.4f per chunk\n", c, c / n }'
