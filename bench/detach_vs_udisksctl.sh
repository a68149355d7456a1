#!/usr/bin/env bash
# The headless detach (tarnwick --detach) against "udisksctl unmount" alone, on a mounted loop
# drive nothing holds: the time the program adds to the unmount itself. Each run mounts the drive
# again first (not timed). Medians of alternating runs, at the machine's present load. The usual
# desktop: OLLAMA_MODELS unset. Needs root and scripts/services.sh.
# Usage: bench/detach_vs_udisksctl.sh [runs] [TARNWICK...]
#   TARNWICK: the programs to time (default build-release/tarnwick, built first).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-15}
shift $(($# < 1 ? $# : 1))

source scripts/lib.sh
programs_to_time "$@"

work=$(mktemp -d)
loop=""
cleanup() {
  drop_loop_drive
  rm -rf "$work"
}
trap cleanup EXIT
export XDG_CONFIG_HOME=$work/config
mkdir -p "$XDG_CONFIG_HOME"

attach_loop_drive "$work" ext4 tw-benchdetach 64M

mount_it() { udisksctl mount --no-user-interaction -b "$loop" >/dev/null; }
ms_of() { # runs "$@" once, prints milliseconds; fails when it fails
  local start end
  start=$(date +%s%N)
  "$@" >"$work/out" 2>&1 || { cat "$work/out" >&2; return 1; }
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

declare -A times
udisks=()
mount_it
ms_of env -u OLLAMA_MODELS "${programs[0]}" --detach "$uuid" >/dev/null # warm up
for _ in $(seq "$runs"); do
  mount_it
  udisks+=("$(ms_of udisksctl unmount --no-user-interaction -b "$loop")")
  for program in "${programs[@]}"; do
    mount_it
    times[$program]+="$(ms_of env -u OLLAMA_MODELS "$program" --detach "$uuid") "
  done
done
base=$(printf '%s\n' "${udisks[@]}" | median)
echo "runs: $runs; udisksctl unmount alone: median $base ms"
for program in "${programs[@]}"; do
  m=$(tr ' ' '\n' <<<"${times[$program]}" | grep . | median)
  awk -v m="$m" -v b="$base" -v name="$program" \
    'BEGIN { printf "%s --detach: median %s ms, %+d ms over udisksctl unmount\n", name, m, m - b }'
done
