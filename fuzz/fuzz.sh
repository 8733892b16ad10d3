#!/usr/bin/env bash
# Runs a fuzz target, or merges what it found into the kept corpus.
#
#   fuzz/fuzz.sh run TARGET [SECONDS] [WORKERS]   fuzz (default 600 s, 4 workers)
#   fuzz/fuzz.sh merge TARGET                     minimise the work corpus and the
#                                                 kept one into fuzz/corpus/TARGET
#   fuzz/fuzz.sh replay TARGET FILE...            run inputs once (a crash input)
#
# TARGET is one of: layout read run_control run_header run_data results. The build is
# build-fuzz/ (see fuzz/CMakeLists.txt). New inputs go to build-fuzz/work/TARGET; crash, timeout and memory-limit
# inputs go to fuzz/crashes/TARGET/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mode=${1:?mode}; target=${2:?target}
bin=$root/build-fuzz/bin/fuzz_$target
work=$root/build-fuzz/work/$target
logs=$root/build-fuzz/logs/$target
kept=$root/fuzz/corpus/$target
crashes=$root/fuzz/crashes/$target
mkdir -p "$work" "$logs" "$kept" "$crashes"

case $target in
  layout) opts=(-max_len=512 -dict=$root/fuzz/layout.dict) ;;
  read) opts=(-max_len=4096 -dict=$root/fuzz/records.dict) ;;
  run_control) opts=(-max_len=4096 -dict=$root/fuzz/records.dict) ;;
  run_header) opts=(-max_len=2048 -dict=$root/fuzz/records.dict) ;;
  run_data) opts=(-max_len=8192 -dict=$root/fuzz/records.dict) ;;
  results) opts=(-max_len=32768 -dict=$root/fuzz/results.dict) ;;
  *) echo "unknown target $target" >&2; exit 2 ;;
esac
# A run may be long (a control file can ask for a long span of years), but
# not endless, and its memory stays bounded.
opts+=(-timeout=20 -rss_limit_mb=2048 -malloc_limit_mb=1024 -print_final_stats=1)

case $mode in
  run)
    seconds=${3:-600}; workers=${4:-4}
    # Fork mode: the workers go on after a finding; each finding is kept.
    cd "$logs"
    exec "$bin" "${opts[@]}" -max_total_time="$seconds" -fork="$workers" -ignore_crashes=1 \
      -ignore_timeouts=1 -ignore_ooms=1 -artifact_prefix="$crashes/" "$work" "$kept"
    ;;
  merge)
    fresh=$(mktemp -d)
    # The fewest inputs that reach every edge reached (hit counts aside),
    # so that the test suite's replay stays quick.
    "$bin" "${opts[@]}" -merge=1 -use_counters=0 "$fresh" "$kept" "$work"
    rm -rf "$kept"; mkdir -p "$kept"; cp "$fresh"/* "$kept"/ 2>/dev/null || true; rm -rf "$fresh"
    echo "$(ls "$kept" | wc -l) inputs kept in $kept"
    ;;
  replay)
    shift 2
    exec "$bin" "${opts[@]}" -runs=1 "$@"
    ;;
  *) echo "unknown mode $mode" >&2; exit 2 ;;
esac
