#!/usr/bin/env bash
# The whole --plan against the lsof and ps commands it runs, with 300 processes holding files on a
# loop volume. Needs root and scripts/services.sh. Usage: bench/plan_vs_tools.sh [holders] [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
holders=${1:-300}
runs=${2:-10}

cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNWICK_TESTS=OFF >/dev/null
cmake --build build-release --target tarnwick >/dev/null
scripts/services.sh >/dev/null

work=$(mktemp -d)
pids=()
loop=""
cleanup() {
  [[ ${#pids[@]} -gt 0 ]] && kill "${pids[@]}" 2>/dev/null || true
  wait 2>/dev/null || true
  [[ -n "$loop" ]] && { udisksctl unmount --no-user-interaction -b "$loop" >/dev/null 2>&1 || true; losetup -d "$loop" || true; }
  rm -rf "$work"
}
trap cleanup EXIT

truncate -s 64M "$work/disk.img"
uuid=$(cat /proc/sys/kernel/random/uuid)
mkfs.ext4 -q -F -L benchvol -U "$uuid" "$work/disk.img"
loop=$(losetup -f --show "$work/disk.img")
udevadm settle
for _ in $(seq 50); do udisksctl info -b "$loop" 2>/dev/null | grep -q "$uuid" && break; sleep 0.1; done
mnt=$(udisksctl mount --no-user-interaction -b "$loop" | sed 's/.* at //')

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
