#!/usr/bin/env bash
# Builds the libFuzzer targets with Debian 12's clang 14 and runs one:
#   scripts/fuzz.sh <target> [libFuzzer args]
# or only builds the targets named, unoptimised in a tree of its own, the
# cheapest build that tells whether they still build with this compiler (the
# test run builds one, so that they cannot stop building unseen):
#   scripts/fuzz.sh --build <target>...
# or runs every target a few seconds from its seeds (5 by default), which
# shows a target that stops on its own check before a campaign is spent on it;
# it fails when any target stops, and names the log and the input:
#   scripts/fuzz.sh --smoke [seconds]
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

# The longest input a target is given, where libFuzzer's default (4096 bytes)
# is too short: a landing input holds pages of the wallet's history, and a
# full page is 1000 entries.
max_len() {
  case "$1" in
    landing_fuzz) echo -max_len=131072 ;;
  esac
}

if [ "${1:-}" = --build ]; then
  shift
  (($#)) || { echo "usage: scripts/fuzz.sh --build <target>..." >&2; exit 2; }
  cmake -S . -B build/fuzz-check -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-O0 \
    -DCMAKE_C_FLAGS_DEBUG=-O0 -DTARN_BUILD_FUZZ=ON
  cmake --build build/fuzz-check --target "$@"
  exit 0
fi
cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARN_BUILD_FUZZ=ON
# UndefinedBehaviorSanitizer reports and carries on by default; a report must
# stop the run so that libFuzzer keeps the input.
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"

if [ "${1:-}" = --smoke ]; then
  seconds=${2:-5}
  targets=()
  for src in fuzz/*_fuzz.cpp; do targets+=("$(basename "$src" .cpp)"); done
  cmake --build build/fuzz --target "${targets[@]}"
  stopped=()
  for target in "${targets[@]}"; do
    mkdir -p "build/fuzz/corpus/$target" "build/fuzz/smoke/$target"
    log="build/fuzz/smoke/$target.log"
    seeds="fuzz/corpus/$target"
    [ -d "$seeds" ] || seeds=""
    if "build/fuzz/fuzz/$target" -max_total_time="$seconds" -timeout=60 $(max_len "$target") \
        -artifact_prefix="build/fuzz/smoke/$target/" "build/fuzz/corpus/$target" $seeds >"$log" 2>&1; then
      echo "$target: no stop in ${seconds} s"
    else
      stopped+=("$target")
      echo "$target: STOPPED ($log; input in build/fuzz/smoke/$target/)"
    fi
  done
  if ((${#stopped[@]})); then
    echo "${#stopped[@]} of ${#targets[@]} targets stopped: ${stopped[*]}" >&2
    exit 1
  fi
  echo "all ${#targets[@]} targets ran ${seconds} s each without a stop"
  exit 0
fi

target=${1:?usage: scripts/fuzz.sh <target> [libFuzzer args]}
shift
cmake --build build/fuzz --target "$target"
mkdir -p "build/fuzz/corpus/$target"
seeds="fuzz/corpus/$target"
[ -d "$seeds" ] || seeds=""
exec "build/fuzz/fuzz/$target" $(max_len "$target") "build/fuzz/corpus/$target" $seeds "$@"
