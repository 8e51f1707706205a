#!/usr/bin/env bash
# Builds the program and runs it. Until the desktop application exists this
# builds the engine library and reports what was built.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh release
lib=build/release/engine/libvelmorin_native.so
echo "built engine library: $lib ($(stat -c %s "$lib") bytes)"
