#!/usr/bin/env bash
# The whole --plan against the lsof and ps commands it runs, with 300 processes holding files on a
# loop volume. Needs root and scripts/services.sh. Usage: bench/plan_vs_tools.sh [holders] [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
holders=${1:-300}
runs=${2:-10}

source scripts/lib.sh
build_release_and_services

work=$(mktemp -d)
pids=()
loop=""
cleanup() {
  [[ ${#pids[@]} -gt 0 ]] && kill "${pids[@]}" 2>/dev/null || true
  wait 2>/dev/null || true
  drop_loop_drive
  rm -rf "$work"
}
trap cleanup EXIT

make_loop_drive "$work" tw-benchvol 64M

for i in $(seq "$holders"); do
  : >"$mnt/f$i"
  sh -c 'exec 3<"$0"; exec sleep 600' "$mnt/f$i" &
  pids+=($!)
done
sleep 2

now() { date +%s%N; }
time_of() { # runs "$@" $runs times, prints total nanoseconds
  local start end
  start=$(now)
  for _ in $(seq "$runs"); do "$@" >/dev/null 2>&1 || true; done
  end=$(now)
  echo $((end - start))
}
tools() {
  /usr/bin/lsof -n -w +c 0 -F pcfa -- "$mnt" >/dev/null 2>&1 || true
  /bin/ps -axww -o pid=,ppid=,%cpu=,command= >/dev/null
}
plan() { OLLAMA_MODELS=/nonexistent build-release/tarnwick --plan "$uuid"; }

lines=$(plan | wc -l)
time_of tools >/dev/null; time_of plan >/dev/null # warm up
t_tools=$(time_of tools)
t_plan=$(time_of plan)
echo "holders: $holders, plan lines: $lines, runs: $runs"
echo "lsof + ps alone: $((t_tools / runs / 1000000)) ms per run"
echo "--plan:          $((t_plan / runs / 1000000)) ms per run"
awk -v p="$t_plan" -v t="$t_tools" 'BEGIN { printf "ratio: %.3f\n", p / t }'
