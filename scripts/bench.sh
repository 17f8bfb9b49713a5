#!/usr/bin/env bash
# Builds the release tree with the benchmarks and runs them (or the ones named).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh test
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARN_BUILD_BENCH=ON
cmake --build build/release
for b in build/release/bench/*_bench; do
  if [ $# -eq 0 ] || [[ " $* " == *" $(basename "$b") "* ]]; then "$b"; fi
done
