#!/usr/bin/env bash
# Builds the Debian package (tools/package.sh) and checks it: the menu entry is valid, lintian
# finds no error (its warnings are shown), and from the package unpacked into a scratch folder
# both programs and the package name the project's version, the manual pages format, the icons
# have their sizes, and the window started with a file shows that file in its path field and
# leaves it alone.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath -m "${SEMBRIK_BUILD:-$root/build}")"
deb="$("$root/tools/package.sh" | tail -n 1)"
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
export LC_ALL=C.UTF-8

failed=0
fail() {
  echo "check-package: $*" >&2
  failed=1
}
expect() {  # what, expected, actual
  [[ "$3" == "$2" ]] || fail "$1: expected '$2', got '$3'"
}

dpkg-deb -x "$deb" "$scratch/root"
usr="$scratch/root/usr"
desktop-file-validate "$usr/share/applications/sembrik.desktop" || fail "the menu entry is not valid"
lintian_status=0
lintian --fail-on error "$deb" >"$scratch/lintian.log" 2>&1 || lintian_status=$?
grep -v '^running with root privileges' "$scratch/lintian.log" || true
((lintian_status == 0)) || fail "lintian found errors in $deb"

expect "package version" "$version" "$(dpkg-deb -f "$deb" Version)"
expect "sembrik-cli --version" "sembrik-cli $version" "$("$usr/bin/sembrik-cli" --version)"
expect "sembrik --version" "sembrik $version" "$("$usr/bin/sembrik" --version)"

for page in sembrik-cli sembrik; do
  formatted="$(MANPAGER=cat man --warnings -l "$usr/share/man/man1/$page.1.gz" 2>"$scratch/man.log")" ||
    fail "man $page failed"
  grep -Eq "^ +$page +- " <<<"$formatted" || fail "man $page: no NAME line for $page"
  grep -q '^EXIT STATUS' <<<"$formatted" || fail "man $page: no exit statuses"
  ! grep . "$scratch/man.log" || fail "man $page warns"
done

for size in 16 32 48 64 128 256; do
  icon="$usr/share/icons/hicolor/${size}x${size}/apps/sembrik.png"
  [[ "$(file -b "$icon")" == "PNG image data, $size x $size,"* ]] || fail "$icon: $(file -b "$icon")"
done

# A name with spaces and Czech letters; start-up must not touch the file.
movie="$scratch/částečně stažený film.avi"
printf 'RIFF\x64\x00\x00\x00AVI LIST' >"$movie"
cp "$movie" "$scratch/before"
expect "sembrik --print-path" "$movie" \
  "$(cd "$scratch" && QT_QPA_PLATFORM=offscreen "$usr/bin/sembrik" --print-path "$movie" 2>/dev/null)"
cmp -s "$movie" "$scratch/before" || fail "start-up changed the file it was given"

if ((failed)); then exit 1; fi
echo "check-package: $deb is sound"
