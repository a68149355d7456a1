#!/usr/bin/env bash
# Finding the processes that hold a volume: lsof and fuser against the /proc scan
# (build/bench/bench_procholders), with N processes holding a file each on a loop volume.
# Needs root. Usage: bench/holders_vs_tools.sh [holders...]   (default: 300 3000)
# RUNS sets the timed runs of each tool (default 10), BUILD_DIR the build folder (build-release).
set -euo pipefail
cd "$(dirname "$0")/.."
counts=("$@")
[[ ${#counts[@]} -gt 0 ]] || counts=(300 3000)
runs=${RUNS:-10}
build=${BUILD_DIR:-build-release}
[[ $(id -u) -eq 0 ]] || { echo "holders_vs_tools: needs root for the loop volume" >&2; exit 1; }

source scripts/lib.sh
scripts/deps.sh run
# The package lists of a fresh machine may be empty.
{ [[ -x /usr/bin/fuser ]] && command -v hyperfine >/dev/null; } || apt-get update -q >/dev/null || true
ensure_packages lsof psmisc
ensure_packages hyperfine 2>/dev/null || true # without it, timed with date
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNWICK_TESTS=OFF \
  -DTARNWICK_BENCH=ON >/dev/null
cmake --build "$build" --target bench_procholders >/dev/null
scripts/services.sh >/dev/null
scan=$build/bench/bench_procholders

work=$(mktemp -d)
pids=()
loop=""
stop_holders() {
  [[ ${#pids[@]} -gt 0 ]] && kill "${pids[@]}" 2>/dev/null || true
  wait 2>/dev/null || true
  pids=()
}
cleanup() {
  stop_holders
  drop_loop_drive
  rm -rf "$work"
}
trap cleanup EXIT

make_loop_drive "$work" twbench-holders 64M
[[ -n "$mnt" ]] || { echo "holders_vs_tools: the loop volume was not mounted" >&2; exit 1; }

lsof_pids() { /usr/bin/lsof -n -w +c 0 -F pcfa -- "$mnt" 2>/dev/null | sed -n 's/^p//p' | sort -n || true; }
fuser_pids() { /usr/bin/fuser -m "$mnt" 2>/dev/null | tr -s ' ' '\n' | grep . | sort -n || true; }
scan_pids() { "$scan" --pids "$mnt" | sort -n; }

# median_ms COMMAND...: the median wall time of $runs runs, in milliseconds.
median_ms() {
  local times=() start end
  "$@" >/dev/null 2>&1 || true # warm up
  for _ in $(seq "$runs"); do
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s%N)
    times+=($((end - start)))
  done
  printf '%s\n' "${times[@]}" | sort -n |
    awk '{ t[NR] = $1 } END { m = NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2; printf "%.1f", m / 1e6 }'
}

for holders in "${counts[@]}"; do
  for i in $(seq "$holders"); do
    : >"$mnt/f$i"
    sh -c 'exec 3<"$0"; exec sleep 3600' "$mnt/f$i" &
    pids+=($!)
  done
  # Each holds its file once it runs sleep.
  for p in "${pids[@]}"; do
    until read -r c <"/proc/$p/comm" && [[ $c == sleep ]]; do sleep 0.05; done
  done

  lsof_pids >"$work/lsof"
  fuser_pids >"$work/fuser"
  scan_pids >"$work/scan"
  printf '%s\n' "${pids[@]}" | sort -n >"$work/holders"
  same=yes
  for tool in lsof fuser scan; do cmp -s "$work/$tool" "$work/holders" || same=no; done
  echo "== $holders holders on $mnt"
  echo "holder processes found: lsof $(wc -l <"$work/lsof"), fuser $(wc -l <"$work/fuser")," \
    "ProcHolders $(wc -l <"$work/scan"); all the same pids as started: $same"

  if command -v hyperfine >/dev/null; then
    hyperfine -N -i --style none --warmup 2 --runs "$runs" --export-csv "$work/times.csv" \
      -n lsof "/usr/bin/lsof -n -w +c 0 -F pcfa -- $mnt" \
      -n fuser "/usr/bin/fuser -m $mnt" \
      -n ProcHolders "$scan --pids $mnt" >/dev/null
    echo "median of $runs runs (hyperfine), whole process:"
    awk -F, 'NR > 1 { printf "  %-12s %8.1f ms\n", $1, $4 * 1000 }' "$work/times.csv"
  else
    echo "median of $runs runs (date), whole process:"
    printf '  %-12s %8s ms\n' lsof "$(median_ms /usr/bin/lsof -n -w +c 0 -F pcfa -- "$mnt")"
    printf '  %-12s %8s ms\n' fuser "$(median_ms /usr/bin/fuser -m "$mnt")"
    printf '  %-12s %8s ms\n' ProcHolders "$(median_ms "$scan" --pids "$mnt")"
  fi
  echo "the scan alone, inside one process:"
  "$scan" --runs "$runs" "$mnt" | sed 's/^/  /'
  stop_holders
done
