#!/bin/sh
# Runs a command on a private X server. The server picks its own display and
# reports it, so window tests started side by side never share or race for one
# (a guessed free number can be taken by another run before its server is up).
set -eu
fifo_dir=$(mktemp -d)
trap 'kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; rm -rf "$fifo_dir"' EXIT INT TERM
mkfifo "$fifo_dir/display"
Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp 3>"$fifo_dir/display" >/dev/null 2>&1 &
xvfb=$!
read -r number <"$fifo_dir/display"
DISPLAY=":$number" "$@"
