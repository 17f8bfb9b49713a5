#!/usr/bin/env bash
# Installs what the project needs on Debian 12. Safe to run again: it asks apt
# only for missing packages and npm only when the lock file changed.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config ccache git ca-certificates
  libsodium-dev libssl-dev libcurl4-openssl-dev nlohmann-json3-dev libutf8proc-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev gettext
  libgtk-4-dev libadwaita-1-dev libqrencode-dev libfontconfig-dev libcairo2-dev fonts-inter
  xvfb xauth dbus-x11 at-spi2-core python3-dogtail xdotool imagemagick zbar-tools
)
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  echo "setup: installing ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The test rig's npm packages (oracles, litesvm, MCP client), pinned by the lock file.
stamp=tests/node_modules/.tarn-lock-stamp
want=$(sha256sum tests/package-lock.json | cut -d' ' -f1)
if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$want" ]; then
  echo "setup: npm ci in tests/"
  # npm 11 refuses `npm ci` when a package's other-platform builds (litesvm's)
  # are not in the lock; `npm install --no-save` still takes the locked versions.
  (cd tests && { npm ci --no-audit --no-fund --loglevel=silent 2>/dev/null ||
    npm install --no-save --no-audit --no-fund --loglevel=error; })
  echo "$want" > "$stamp"
fi
