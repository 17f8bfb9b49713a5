#!/usr/bin/env bash
# Installs, builds the release tree and starts the wallet.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh run
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/release
exec build/release/ui/tarn-vault "$@"
