#!/usr/bin/env bash
# The whole --plan against the lsof and ps commands it would run, with N processes holding files
# on a loop volume, side by side in one run. Two cases: Ollama's store named by OLLAMA_MODELS, and
# the usual desktop, where the variable is unset and the service manager is asked. With DAEMON=1 a
# build daemon holds a file too (its CPU share is sampled). Needs root and scripts/services.sh.
# Usage: bench/plan_vs_tools.sh [holders] [runs] [TARNWICK...]
#   TARNWICK: the programs to time, side by side (default build-release/tarnwick, built first).
set -euo pipefail
cd "$(dirname "$0")/.."
holders=${1:-300}
runs=${2:-10}
shift $(($# < 2 ? $# : 2))

source scripts/lib.sh
programs_to_time "$@"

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
if [[ ${DAEMON:-0} == 1 ]]; then
  : >"$mnt/gradle.lock"
  # An idle build daemon: recognised by its command line, its CPU share sampled.
  bash -c 'exec 3<"$0"; exec -a GradleDaemon sleep 600' "$mnt/gradle.lock" &
  pids+=($!)
fi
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
  /usr/bin/lsof -n -w +c 0 -F pcfan -- "$mnt" >/dev/null 2>&1 || true
  /bin/ps -axww -o pid=,ppid=,%cpu=,command= >/dev/null
}
plan_named() { OLLAMA_MODELS=/nonexistent "$1" --plan "$uuid"; }
plan_desktop() { env -u OLLAMA_MODELS "$1" --plan "$uuid"; }

echo "holders: $holders$([[ ${DAEMON:-0} == 1 ]] && echo " and a build daemon"), runs: $runs"
time_of tools >/dev/null # warm up
for program in "${programs[@]}"; do time_of plan_named "$program" >/dev/null; done
# Interleaved, so that a change in the machine's load meets every program alike.
declare -A named desktop
t_tools=0
for program in "${programs[@]}"; do named[$program]=0 desktop[$program]=0; done
for _ in 1 2; do
  t_tools=$((t_tools + $(time_of tools)))
  for program in "${programs[@]}"; do
    named[$program]=$((named[$program] + $(time_of plan_named "$program")))
    desktop[$program]=$((desktop[$program] + $(time_of plan_desktop "$program")))
  done
done
n=$((runs * 2))
echo "lsof + ps alone: $((t_tools / n / 1000000)) ms per run"
for program in "${programs[@]}"; do
  lines=$(plan_named "$program" | wc -l)
  awk -v p="${named[$program]}" -v d="${desktop[$program]}" -v t="$t_tools" -v n="$n" \
    -v name="$program" -v lines="$lines" 'BEGIN {
    printf "%s (%d lines): --plan %d ms, ratio %.3f; OLLAMA_MODELS unset %d ms, ratio %.3f\n",
      name, lines, p / n / 1e6, p / t, d / n / 1e6, d / t
  }'
done
# The same lines from every program (pids and all): the outputs are the same plan.
if [[ ${#programs[@]} -gt 1 ]]; then
  first=${programs[0]}
  for program in "${programs[@]:1}"; do
    if diff <(plan_named "$first") <(plan_named "$program") >/dev/null; then
      echo "same plan: $first and $program"
    else
      echo "DIFFERENT plans: $first and $program"
      diff <(plan_named "$first") <(plan_named "$program") | head -20
    fi
  done
fi
