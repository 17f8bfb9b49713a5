#!/usr/bin/env bash
# Installs, builds the test tree (AddressSanitizer + UBSan) and one fuzz target,
# and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh test
cmake -S . -B build/test -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DCMAKE_C_FLAGS_DEBUG="-O1 -g" \
  -DTARN_SANITIZE=ON -DTARN_BUILD_TESTS=ON -DTARN_BUILD_BENCH=ON
cmake --build build/test
# One fuzz target with the clang the fuzz script installs: the targets build
# only there, and the seeds' replay above is built by gcc.
./scripts/fuzz.sh --build review_fuzz
ctest --test-dir build/test --output-on-failure -j "$(nproc)" "$@"
