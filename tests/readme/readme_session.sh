#!/usr/bin/env bash
# Installs the build tree into a temporary prefix and runs the README's
# console sessions against the installed programs.
#   tests/readme/readme_session.sh <build dir>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: readme_session.sh <build dir>}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null
python3 "$here/readme_session.py" "$here/../../README.md" "$work/prefix" "$work"
