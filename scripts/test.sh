#!/usr/bin/env bash
# Builds and runs every test: the normal build, then the AddressSanitizer +
# UndefinedBehaviorSanitizer build, then a short run of each fuzz target.
# Closes with the wall and CPU time of each phase.
#
#   FUZZ_SECONDS   time per fuzz target (default 15)
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
fuzz_seconds=${FUZZ_SECONDS:-15}

# Time per phase: wall seconds, and the CPU seconds (user + system) of this
# shell and every program it waited for, read from /proc.
clock_ticks=$(getconf CLK_TCK)
phase_names=()
phase_wall=()
phase_cpu=()
phase_now=""
phase_start_wall=0
phase_start_cpu=0
cpu_ticks() {
  local fields
  read -ra fields < "/proc/$$/stat"
  echo $((fields[13] + fields[14] + fields[15] + fields[16]))
}
# phase NAME: ends the running phase (if any) and starts NAME ("" starts none).
phase() {
  local wall=$SECONDS cpu
  cpu=$(cpu_ticks)
  if [ -n "$phase_now" ]; then
    phase_names+=("$phase_now")
    phase_wall+=($((wall - phase_start_wall)))
    phase_cpu+=($(((cpu - phase_start_cpu + clock_ticks / 2) / clock_ticks)))
  fi
  phase_now=$1
  phase_start_wall=$wall
  phase_start_cpu=$cpu
}
report_phases() {
  local status=$? i wall=0 cpu=0
  phase ""
  echo "== time per phase (wall, CPU user+sys; $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg))"
  for i in "${!phase_names[@]}"; do
    printf '  %-20s %6ss %7ss\n' "${phase_names[$i]}" "${phase_wall[$i]}" "${phase_cpu[$i]}"
    wall=$((wall + phase_wall[i]))
    cpu=$((cpu + phase_cpu[i]))
  done
  printf '  %-20s %6ss %7ss\n' total "$wall" "$cpu"
  exit "$status"
}
trap report_phases EXIT

echo "== normal build"
phase configure
scripts/setup.sh release configure
phase build
cmake --build build/release -j "${VELMORIN_BUILD_JOBS:-$jobs}"
phase tests
(cd build/release && ctest -j "$jobs" --output-on-failure --timeout 600)

echo "== sanitizer build"
phase "sanitizer configure"
scripts/setup.sh sanitize configure
phase "sanitizer build"
cmake --build build/sanitize -j "${VELMORIN_BUILD_JOBS:-$jobs}"
phase "sanitizer tests"
# intercept_tls_get_addr=0: the runtime of Debian's clang 14 takes a thread's
# dynamic TLS block whose address ends in a certain offset within its page for
# a block with an old glibc header and reads the words before it as an address
# and a length; glibc has had no such header since 2.25, and a block that lands
# on that offset by chance made the leak check's thread scan crash at exit
# ("Tracer caught signal 11") after a test program had passed.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:intercept_tls_get_addr=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Leaks that Qt's PDF view and the HEVC encoder keep inside their own
# libraries are not reported (the list says which).
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan_suppressions.txt:print_suppressions=0"
(cd build/sanitize && ctest -j "$jobs" --output-on-failure --timeout 900)

# The fuzz targets run side by side, as many at a time as there are cores
# (at most four, each may take 2 GB), each for its own full time; their
# results are shown in the list's order.
fuzz_jobs=${FUZZ_JOBS:-$((jobs < 4 ? jobs : 4))}
echo "== fuzz targets (${fuzz_seconds}s each, ${fuzz_jobs} at a time)"
phase fuzz
fuzz_work=$(mktemp -d)
run_fuzzer() {
  local target=$1 corpus=$2 max_len=$3 len_control=$4 limit=() status=0
  mkdir "$fuzz_work/$target"
  cp -r "$corpus"/. "$fuzz_work/$target"/ 2>/dev/null || true
  [ -n "$max_len" ] && limit=(-max_len="$max_len")
  [ -n "$len_control" ] && limit+=(-len_control="$len_control")
  "build/sanitize/fuzz/$target" -max_total_time="$fuzz_seconds" -timeout=20 "${limit[@]}" \
    -rss_limit_mb=2048 -print_final_stats=1 "$fuzz_work/$target" > "build/sanitize/$target.log" 2>&1 || status=$?
  echo "$status" > "$fuzz_work/$target.status"
}
fuzz_targets=()
while IFS='=' read -r target corpus max_len len_control; do
  [ -n "$target" ] || continue
  while (($(jobs -rp | wc -l) >= fuzz_jobs)); do wait -n || true; done
  fuzz_targets+=("$target")
  run_fuzzer "$target" "$corpus" "$max_len" "$len_control" &
done < build/sanitize/fuzzers.txt
wait
fuzz_failed=()
for target in "${fuzz_targets[@]}"; do
  echo "-- $target"
  if [ "$(cat "$fuzz_work/$target.status")" != 0 ]; then
    tail -n 60 "build/sanitize/$target.log"
    fuzz_failed+=("$target")
  fi
  grep -E '^(stat::number_of_executed_units|Done)' "build/sanitize/$target.log" || true
done
rm -rf "$fuzz_work"
if ((${#fuzz_failed[@]})); then
  echo "fuzz targets failed: ${fuzz_failed[*]}" >&2
  exit 1
fi
echo "all test runs passed"
