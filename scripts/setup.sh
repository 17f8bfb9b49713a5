#!/usr/bin/env bash
# Installs what the project needs on Debian 12:
#   scripts/setup.sh run    what building and running the programs needs
#   scripts/setup.sh test   that, and the test rig (GoogleTest, Google Benchmark,
#                           the window-test tools, node and the npm packages)
# Safe to run again: it asks apt only for missing packages and npm only when
# the lock file changed. Any failure stops it with the tool's own message.
set -euo pipefail
cd "$(dirname "$0")/.."

set_name=${1:-test}
runtime=(
  build-essential cmake ninja-build pkg-config ccache ca-certificates gettext
  libsodium-dev libssl-dev libcurl4-openssl-dev nlohmann-json3-dev libutf8proc-dev zlib1g-dev
  libgtk-4-dev libadwaita-1-dev libqrencode-dev libfontconfig-dev libcairo2-dev fonts-inter
)
tests=(
  libgtest-dev libgmock-dev libbenchmark-dev python3 curl
  xvfb xauth dbus-x11 at-spi2-core python3-dogtail xdotool imagemagick zbar-tools
)
case "$set_name" in
  run) packages=("${runtime[@]}") ;;
  test)
    packages=("${runtime[@]}" "${tests[@]}")
    command -v node >/dev/null 2>&1 || packages+=(nodejs)
    command -v npm >/dev/null 2>&1 || packages+=(npm)
    ;;
  *) echo "usage: scripts/setup.sh [run|test]" >&2; exit 2 ;;
esac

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

[ "$set_name" = test ] || exit 0

# The test rig's npm packages (oracles, litesvm, MCP client), exactly as locked.
stamp=tests/node_modules/.tarn-lock-stamp
want=$(sha256sum tests/package-lock.json | cut -d' ' -f1)
if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$want" ]; then
  echo "setup: npm ci in tests/"
  (cd tests && npm ci --no-audit --no-fund --loglevel=error)
  echo "$want" > "$stamp"
fi
