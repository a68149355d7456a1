#!/usr/bin/env bash
# The command-line modes' fixed cost: the shared objects the dynamic loader opens for --version
# and --plan, and the time of a --version and of a --plan that finds no volume, each the median
# of several rounds of runs, the programs interleaved so that a change in the machine's load
# meets them alike. Usage: bench/startup.sh [rounds] [runs] [TARNWICK...]
#   TARNWICK: the programs to time, side by side (default build-release/tarnwick, built first).
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-7}
runs=${2:-20}
shift $(($# < 2 ? $# : 2))
source scripts/lib.sh
programs_to_time "$@"

now() { date +%s%N; }
per_run() { # microseconds per run of "$@", over $runs runs
  local start end
  start=$(now)
  for _ in $(seq "$runs"); do "$@" >/dev/null 2>&1 || true; done
  end=$(now)
  echo $(((end - start) / runs / 1000))
}
median() { sort -n | awk '{ a[NR] = $1 } END {
  m = NR % 2 ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2
  printf "%.1f ms (min %.1f, max %.1f)", m / 1000, a[1] / 1000, a[NR] / 1000 }'; }
plan() { OLLAMA_MODELS=/nonexistent "$1" --plan tw-no-such-volume; }

declare -A version planned
for _ in $(seq "$rounds"); do
  for program in "${programs[@]}"; do
    version[$program]+="$(per_run "$program" --version) "
    planned[$program]+="$(per_run plan "$program") "
  done
done
echo "rounds: $rounds of $runs runs; load average: $(cut -d' ' -f1-3 /proc/loadavg)"
for program in "${programs[@]}"; do
  objects=$(LD_DEBUG=files "$program" --version 2>&1 >/dev/null | grep -c 'generating link map')
  echo "$program: $objects shared objects; --version $(tr ' ' '\n' <<<"${version[$program]}" |
    grep . | median); --plan $(tr ' ' '\n' <<<"${planned[$program]}" | grep . | median)"
done
