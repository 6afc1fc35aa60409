#!/usr/bin/env bash
# Installs every Debian 12 package that building, running, testing and benchmarking
# Tundrex needs. Does nothing when all of them are already there. With --bench, also the peers
# that bench/compare.sh runs beside Tundrex and the Python it is written in (VLC: large, and
# needed by nothing else).
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libqt6opengl6-dev libgl-dev libgl1-mesa-dri
  libmpv-dev libavformat-dev libfontconfig-dev mpv fonts-dejavu-core
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  ffmpeg sox
  xvfb xauth x11-utils imagemagick xdotool openbox
  dbus-daemon playerctl libglib2.0-bin
  desktop-file-utils
  dpkg-dev lintian appstream man-db
  hyperfine
  libxxhash-dev nlohmann-json3-dev
  syncthing
)
if [ "${1:-}" = --bench ]; then packages+=(python3 vlc); fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
