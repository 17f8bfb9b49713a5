#!/usr/bin/env bash
# Builds the libFuzzer targets with Debian 12's clang 14 and runs one:
#   scripts/fuzz.sh <target> [libFuzzer args]
# or only builds the targets named, unoptimised in a tree of its own, the
# cheapest build that tells whether they still build with this compiler (the
# test run builds one, so that they cannot stop building unseen):
#   scripts/fuzz.sh --build <target>...
set -euo pipefail
cd "$(dirname "$0")/.."

missing=()
for p in clang-14 libclang-rt-14-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
export CC=clang-14 CXX=clang++-14

if [ "${1:-}" = --build ]; then
  shift
  (($#)) || { echo "usage: scripts/fuzz.sh --build <target>..." >&2; exit 2; }
  cmake -S . -B build/fuzz-check -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-O0 \
    -DCMAKE_C_FLAGS_DEBUG=-O0 -DTARN_BUILD_FUZZ=ON
  cmake --build build/fuzz-check --target "$@"
  exit 0
fi
cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARN_BUILD_FUZZ=ON
target=${1:?usage: scripts/fuzz.sh <target> [libFuzzer args]}
shift
cmake --build build/fuzz --target "$target"
mkdir -p "build/fuzz/corpus/$target"
seeds="fuzz/corpus/$target"
[ -d "$seeds" ] || seeds=""
# UndefinedBehaviorSanitizer reports and carries on by default; a report must
# stop the run so that libFuzzer keeps the input.
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
exec "build/fuzz/fuzz/$target" "build/fuzz/corpus/$target" $seeds "$@"
