#!/usr/bin/env bash
# Builds the Debian package of the window and the command line, sembrik_VERSION_ARCH.deb, in
# build/ (or the folder SEMBRIK_BUILD names) and prints its path as the last line. Only what
# the package holds is built; CPack's shlibdeps computes its dependencies.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath -m "${SEMBRIK_BUILD:-$root/build}")"
"$root/tools/install-deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target sembrik sembrik-cli sembrik_packaged_files >/dev/null
rm -f "$build"/sembrik_*.deb
(cd "$build" && cpack -G DEB >cpack.log 2>&1) || { cat "$build/cpack.log" >&2; exit 1; }
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
echo "$build/sembrik_${version}_$(dpkg --print-architecture).deb"
