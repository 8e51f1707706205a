#!/usr/bin/env bash
# Builds and runs every test: the normal build, then the AddressSanitizer +
# UndefinedBehaviorSanitizer build, then a short run of each fuzz target.
#
#   FUZZ_SECONDS   time per fuzz target (default 15)
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
fuzz_seconds=${FUZZ_SECONDS:-15}

echo "== normal build"
scripts/setup.sh release
(cd build/release && ctest -j "$jobs" --output-on-failure --timeout 600)

echo "== sanitizer build"
scripts/setup.sh sanitize
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd build/sanitize && ctest -j "$jobs" --output-on-failure --timeout 900)

echo "== fuzz targets (${fuzz_seconds}s each)"
while IFS='=' read -r target corpus max_len len_control; do
  [ -n "$target" ] || continue
  work=$(mktemp -d)
  cp -r "$corpus"/. "$work"/ 2>/dev/null || true
  limit=()
  [ -n "$max_len" ] && limit=(-max_len="$max_len")
  [ -n "$len_control" ] && limit+=(-len_control="$len_control")
  echo "-- $target"
  if ! "build/sanitize/fuzz/$target" -max_total_time="$fuzz_seconds" -timeout=20 "${limit[@]}" \
       -rss_limit_mb=2048 -print_final_stats=1 "$work" > "build/sanitize/$target.log" 2>&1; then
    tail -n 60 "build/sanitize/$target.log"
    echo "fuzz target $target failed" >&2
    rm -rf "$work"
    exit 1
  fi
  grep -E '^(stat::number_of_executed_units|Done)' "build/sanitize/$target.log" || true
  rm -rf "$work"
done < build/sanitize/fuzzers.txt
echo "all test runs passed"
