#!/usr/bin/env bash
# The damage section of bench/run.sh: makes the damaged movies from FOLDER/sample.avi and times
# whole processes in turn in pairs, warm, each pair's order alternating; prints the medians of the
# wall times and of the pairs' ratios, their spread, and each program's peak memory.
#
#   bench/damage_pairs.sh BUILD FOLDER PAIRS
set -euo pipefail
build="$1"
folder="$2"
pairs="$3"
cli="$build/cli/sembrik-cli"
cd "$folder"

"$build/bench/make_damaged_movies" sample.avi . >movies.txt
read -r _ random_base random_size <movies.txt
rm -f movies.txt
echo
echo "Damaged movies: $(stat -c %s damaged.avi) bytes with a hundred stretches of random bytes; a movie list of $random_size bytes of random bytes"
# The first rebuilds write the index and the restore record; each later one gives the download
# back from its record and rebuilds it again, the same work every time.
"$cli" rebuild undamaged.avi >/dev/null
"$cli" rebuild damaged.avi >/dev/null
echo "check of the rebuilt damaged download:"
"$cli" check damaged.avi | sed 's/^/  /'
echo "rebuild of the random movie list: $("$cli" rebuild random.avi 2>&1 | tail -n 1)"

microseconds() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1 || true
  end=$(date +%s%N)
  echo $(((end - start) / 1000))
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# pair LABEL TARGET -- COMMAND A... -- COMMAND B...: A against B.
pair() {
  local label="$1" target="$2"
  shift 3
  local a=() b=()
  while [ "$1" != -- ]; do a+=("$1"); shift; done
  shift
  b=("$@")
  local times_a=() times_b=() ratios=()
  "${a[@]}" >/dev/null 2>&1 || true
  "${b[@]}" >/dev/null 2>&1 || true
  for ((i = 0; i < pairs; ++i)); do
    local ta tb
    if ((i % 2 == 0)); then
      ta=$(microseconds "${a[@]}")
      tb=$(microseconds "${b[@]}")
    else
      tb=$(microseconds "${b[@]}")
      ta=$(microseconds "${a[@]}")
    fi
    times_a+=("$ta")
    times_b+=("$tb")
    ratios+=("$(awk -v a="$ta" -v b="$tb" 'BEGIN { printf "%.4f", a / b }')")
  done
  echo
  echo "$label, $pairs pairs (target: at most $target):"
  echo "  median $(printf '%s\n' "${times_a[@]}" | median | awk '{ printf "%.1f ms", $1 / 1000 }') against $(printf '%s\n' "${times_b[@]}" | median | awk '{ printf "%.1f ms", $1 / 1000 }')"
  echo "  ratio: median $(printf '%s\n' "${ratios[@]}" | median | awk '{ printf "%.2f", $1 }'), pairs from $(printf '%s\n' "${ratios[@]}" | sort -g | head -n 1) to $(printf '%s\n' "${ratios[@]}" | sort -g | tail -n 1)"
}

pair "Rebuild of the damaged 1.1 GB download against the undamaged one" 1.3 \
  -- "$cli" rebuild damaged.avi -- "$cli" rebuild undamaged.avi
pair "Rebuild of the 1 GiB random movie list against reading it once in 256 KiB blocks" 2 \
  -- "$cli" rebuild random.avi -- "$build/bench/floor_walk" read256k random.avi "$random_base" "$random_size"

for file in damaged.avi random.avi; do
  echo
  echo "Peak memory of a rebuild of $file (warm):"
  /usr/bin/time -v "$cli" rebuild "$file" 2>&1 >/dev/null | grep -E 'Maximum resident|Elapsed' || true
done
