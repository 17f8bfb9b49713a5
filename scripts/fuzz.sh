#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs one: scripts/fuzz.sh <target> [libFuzzer args].
set -euo pipefail
cd "$(dirname "$0")/.."
dpkg-query -W -f='${Status}' clang 2>/dev/null | grep -q "install ok installed" ||
  { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq clang libclang-rt-dev; }
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARN_BUILD_FUZZ=ON
cmake --build build/fuzz
target=${1:?usage: scripts/fuzz.sh <target> [libFuzzer args]}
shift
mkdir -p "build/fuzz/corpus/$target"
seeds="fuzz/corpus/$target"
[ -d "$seeds" ] || seeds=""
# UndefinedBehaviorSanitizer reports and carries on by default; a report must
# stop the run so that libFuzzer keeps the input.
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
exec "build/fuzz/fuzz/$target" "build/fuzz/corpus/$target" $seeds "$@"
