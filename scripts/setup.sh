#!/usr/bin/env bash
# Installs what Tavelin needs on a Debian machine and builds it.
# Idempotent: packages already present are not fetched again, `npm ci` runs
# only when the lockfile changed, and the build is incremental.
#
#   scripts/setup.sh            release build in build/ (build/tavelin, build/tavelin-cmd)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

packages=(
  build-essential cmake ninja-build pkg-config git
  libgtk-3-dev libwebkit2gtk-4.1-dev libsqlite3-dev sqlite3 libcurl4-openssl-dev
  libbrotli-dev libsnappy-dev nlohmann-json3-dev libsimdjson-dev libgtest-dev libgmock-dev
  xvfb xauth dbus dbus-x11 libsecret-1-dev gnome-keyring webkit2gtk-driver chromium python3 python3-httpbin curl
  fonts-noto-color-emoji fonts-wqy-microhei
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  missing+=(nodejs npm)
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing Debian packages: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Interface dependencies, from the committed lockfile.
stamp=ui/node_modules/.tavelin-lock
if [ ! -f "$stamp" ] || ! cmp -s ui/package-lock.json "$stamp"; then
  (cd ui && npm ci --no-audit --no-fund)
  cp ui/package-lock.json "$stamp"
fi

jobs=$(( $(nproc) > 1 ? $(nproc) : 1 ))
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVELIN_BUILD_UI=ON \
  -DTAVELIN_UI_DIST="$root/ui/dist" -DTAVELIN_ICON="$root/icons/32x32.png" -DTAVELIN_AUTOMATION=OFF >/dev/null
cmake --build "$root/build" -j "$jobs"
