#!/usr/bin/env bash
# Measures the rebuild on a large partial download (about 1 GiB declared, 160,000 chunks) against
# four floor walkers and ffmpeg re-muxing, then in turn with the block and the mapped floors, round
# after round (both files dropped from the page cache and read once before the rounds; a check of
# the rebuilt file among them), and the walk of the same movie created at full size with an
# unwritten tail (zeros written out, or a hole) against reading its movie list once, warm and (as
# root) cold, then the rebuild's peak memory and its system calls per chunk. Then the same for a 4 GiB download of an
# AVI 2.0 movie (five RIFF forms of about 1 GiB, stopped inside a chunk of the last one) against
# floor walkers over every form's movie list, after ffprobe has read the complete movie in full.
# Not part of the test suite.
#
#   bench/run.sh [FOLDER]      FOLDER gets up to 9 GB of scratch files, removed at the end
#                               (default: /var/tmp/sembrik-bench)
#   SEMBRIK_BENCH_SECTION=avi2 bench/run.sh [FOLDER]     only the AVI 2.0 download
#   SEMBRIK_BENCH_SECTION=avi1 bench/run.sh [FOLDER]     only the 1 GiB downloads
#   SEMBRIK_BENCH_SECTION=damage bench/run.sh [FOLDER]   only the damaged movies: a 1.1 GB download
#       with a hundred stretches of random bytes against the same download undamaged, and a movie
#       list of 1 GiB of random bytes against reading it once in 256 KiB blocks; whole processes in
#       turn in pairs (SEMBRIK_BENCH_PAIRS, default 15), then their peak memory
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-bench"
folder="${1:-/var/tmp/sembrik-bench}"
section="${SEMBRIK_BENCH_SECTION:-all}"
case "$section" in
  all | avi1 | avi2 | damage) ;;
  *) echo "SEMBRIK_BENCH_SECTION must be avi1, avi2 or damage, or unset for all three" >&2; exit 64 ;;
esac

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSEMBRIK_BENCH=ON -DSEMBRIK_WINDOW=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target sembrik_bench sembrik-cli floor_walk make_odml_movie make_damaged_movies >/dev/null

mkdir -p "$folder"
avi1_files=(download.avi rebuilt.avi full-size.avi full-size-sparse.avi remuxed.avi)
avi2_files=(complete-avi2.avi download-avi2.avi rebuilt-avi2.avi)
damage_files=(undamaged.avi damaged.avi random.avi)
trap 'cd "$folder" && rm -f sample.avi "${avi1_files[@]}" "${avi2_files[@]}" "${damage_files[@]}"' EXIT
cd "$folder"

# The real headers and chunk pattern: MPEG-4 Part 2 video with a key frame every 2 s and MP3 audio.
ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=320x240:rate=25:duration=20 \
  -f lavfi -i sine=frequency=440:sample_rate=44100:duration=20 \
  -c:v mpeg4 -g 50 -c:a libmp3lame -b:a 128k sample.avi

echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(free -g | awk '/Mem:/ {print $2}') GiB RAM, $(uname -r), load average $(cut -d' ' -f1-3 /proc/loadavg)"
cli="$build/cli/sembrik-cli"

# Peak resident size of a rebuild, warm, as it reads by itself and with each way of reading pinned.
# Read by blocks, all of it is the process's own memory; read mapped, it also counts the pages of
# the file's cache that the mapped window holds (up to 256 MiB), which are not the process's own.
peak_memory() {
  echo "Peak memory of a rebuild of $1 (warm):"
  for way in "" blocks mapped; do
    status=0
    SEMBRIK_READ_WAY=$way /usr/bin/time -v -o time.txt "$cli" rebuild "$1" >rebuild.txt || status=$?
    printf '  %-28s %s\n' "${way:-as it chooses}:" "$(grep 'Maximum resident' time.txt | sed 's/^[[:space:]]*//')"
    [ "$status" = 0 ] || echo "  (exit status $status:$(tail -n 1 rebuild.txt | cut -d: -f2-))"
  done
  rm -f time.txt rebuild.txt
}

if [ "$section" = all ] || [ "$section" = avi1 ]; then
  "$build/bench/sembrik_bench" --sample=sample.avi --folder="$folder" --section=avi1

  # Peak memory and system calls of one more rebuild of the rebuilt file, which the bench left behind.
  for file in rebuilt.avi; do
    chunks=$("$cli" check "$file" | sed -n 's/.*Complete chunks: \([0-9]*\),.*/\1/p')
    echo
    peak_memory "$file"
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
  rm -f "${avi1_files[@]}"
fi

if [ "$section" = all ] || [ "$section" = avi2 ]; then
  echo
  echo "AVI 2.0 download, 4 GiB"
  # The complete movie must be read in full, without a warning, through its own indexes: only then
  # does the download stand for one of a sound movie.
  "$build/bench/make_odml_movie" sample.avi complete-avi2.avi >complete-avi2.txt
  mapfile -t expected < <(awk '/^packets/ {print $3}' complete-avi2.txt)
  mapfile -t ids < <(awk '/^packets/ {print $2}' complete-avi2.txt)
  mapfile -t counted < <(ffprobe -v warning -count_packets -show_entries stream=nb_read_packets -of csv=p=0 \
    complete-avi2.avi 2>ffprobe-warnings.txt)
  echo "ffprobe on the complete movie, $(awk '/^length/ {print $2}' complete-avi2.txt) bytes:"
  sound=1
  for i in "${!ids[@]}"; do
    echo "  stream ${ids[$i]}: ${counted[$i]:-no} packets read of ${expected[$i]} chunks with data"
    [ "${counted[$i]:-}" = "${expected[$i]}" ] || sound=0
  done
  if [ -s ffprobe-warnings.txt ]; then
    echo "  ffprobe warned:"
    head -5 ffprobe-warnings.txt
    sound=0
  fi
  rm -f complete-avi2.avi complete-avi2.txt ffprobe-warnings.txt
  if [ "$sound" != 1 ]; then
    echo "The generated AVI 2.0 movie is not read in full: no figures for it." >&2
    exit 1
  fi
  echo "  no warning"

  "$build/bench/sembrik_bench" --sample=sample.avi --folder="$folder" --section=avi2

  echo
  peak_memory rebuilt-avi2.avi
fi
if [ "$section" = all ] || [ "$section" = damage ]; then
  "$root/bench/damage_pairs.sh" "$build" "$folder" "${SEMBRIK_BENCH_PAIRS:-15}"
  rm -f "${damage_files[@]}"
fi
echo "Load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
