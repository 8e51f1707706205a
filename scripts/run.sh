#!/usr/bin/env bash
# Builds everything (installing missing packages first) and starts the
# application window.
#
#   scripts/run.sh [--xvfb] [program options]
#
# --xvfb runs it on a virtual X display (xvfb-run), for machines without a
# screen; add --quit-after-start to check that it starts and quits cleanly.
set -euo pipefail
cd "$(dirname "$0")/.."
under_xvfb=0
if [ "${1:-}" = "--xvfb" ]; then
  under_xvfb=1
  shift
fi
scripts/setup.sh release
app=build/release/app/velmorin_app
if ((under_xvfb)); then
  exec xvfb-run -a "$app" "$@"
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "run: no display found (neither DISPLAY nor WAYLAND_DISPLAY is set), so the window cannot be shown." >&2
  echo "run: to start it on a virtual X display instead, run:  scripts/run.sh --xvfb" >&2
  echo "run: (or directly:  xvfb-run -a $app --quit-after-start  to check that it starts)" >&2
  exit 2
fi
exec "$app" "$@"
