#!/usr/bin/env bash
# Installs what is missing, builds Tundrex without its tests and benchmarks, and makes the
# Debian package build-package/tundrex_<version>_<architecture>.deb.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bash "$here/scripts/setup.sh"
cmake -S "$here" -B "$here/build-package" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTUNDREX_TESTS=OFF -DTUNDREX_BENCHMARKS=OFF >/dev/null
cmake --build "$here/build-package" -j "$(nproc)"
cd "$here/build-package"
cpack -G DEB >/dev/null
ls "$here"/build-package/tundrex_*.deb
