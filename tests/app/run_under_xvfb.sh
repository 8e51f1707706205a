#!/usr/bin/env bash
# Starts the application under a virtual X display, lets it show its first
# window and asks it to quit; passes when it quits cleanly with the shell
# shown. Exits 77 (skipped) where xvfb-run is missing.
set -euo pipefail
app=$1
if ! command -v xvfb-run > /dev/null; then
  echo "xvfb-run is not installed: skipped"
  exit 77
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -m 700 "$scratch/runtime"
export XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config" XDG_RUNTIME_DIR="$scratch/runtime"
unset QT_QPA_PLATFORM
timeout 60 xvfb-run -a "$app" --quit-after-start
