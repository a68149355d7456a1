#!/usr/bin/env bash
# The running program's idle cost: CPU share and resident memory over a window of seconds, with
# the tray icon shown (trayer as the tray host, under Xvfb) and the 5-second refresh running
# against a mounted loop volume, and as many unrelated loop volumes mounted beside it. The memory
# is the whole resident set and the program's own: without the pages of shared libraries.
# Needs root. Usage: bench/idle.sh [seconds] [unrelated volumes] [TARNWICK]
#   TARNWICK: the program (default build-release/tarnwick, built first).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
unrelated=${2:-0}
program=${3:-}
source scripts/lib.sh
ensure_packages xvfb trayer xdotool
if [[ -z $program ]]; then
  build_release_and_services
  program=build-release/tarnwick
else
  scripts/services.sh >/dev/null
fi

work=$(mktemp -d)
export XDG_CONFIG_HOME=$work/config
start_xvfb "$work"
app="" tray="" loop=""
others=()
cleanup() {
  [[ -n "$app" ]] && kill "$app" 2>/dev/null || true
  [[ -n "$tray" ]] && kill "$tray" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  drop_loop_drive
  for loop in "${others[@]}"; do drop_loop_drive; done
  rm -rf "$work"
}
trap cleanup EXIT
sleep 1
trayer --edge top --align right --widthtype pixel --width 200 --height 24 >/dev/null 2>&1 &
tray=$!
sleep 1

for i in $(seq "$unrelated"); do
  mkdir -p "$work/other$i"
  make_loop_drive "$work/other$i" "tw-other$i" 16M
  others+=("$loop")
done
make_loop_drive "$work" tw-idle 64M
choose_drive "$uuid"

"$program" >/dev/null 2>&1 &
app=$!
sleep 5 # start-up and the first refresh are not idle
visible=$(xdotool search --onlyvisible --name '^Tarnwick$' 2>/dev/null | head -1 || true)
[[ -z "$visible" ]] && echo "tray icon shown (no window open)" || echo "warning: no tray; the window is open"

ticks() { awk '{ print $14 + $15 }' "/proc/$app/stat"; }
# The CPU time of the program's threads in nanoseconds: finer than the clock ticks of its stat,
# which an idle program gathers a few of in a minute.
runtime() { cat /proc/"$app"/task/*/schedstat 2>/dev/null | awk '{ ns += $1 } END { printf "%d", ns }'; }
hz=$(getconf CLK_TCK)
start_ticks=$(ticks)
start_runtime=$(runtime)
start_ns=$(date +%s%N)
max_rss=0
sum_rss=0
samples=0
for _ in $(seq "$seconds"); do
  sleep 1
  rss=$(awk '/^VmRSS/ { print $2 }' "/proc/$app/status")
  sum_rss=$((sum_rss + rss)); samples=$((samples + 1))
  ((rss > max_rss)) && max_rss=$rss
done
end_ticks=$(ticks)
end_runtime=$(runtime)
end_ns=$(date +%s%N)
# Resident pages of shared libraries (file mappings of *.so files), in KiB.
shared=$(awk '/^[0-9a-f]+-[0-9a-f]+ / { lib = ($6 ~ /\.so(\.[0-9.]+)?$/) } lib && /^Rss:/ { kb += $2 } END { print kb + 0 }' "/proc/$app/smaps")
rss_now=$(awk '/^VmRSS/ { print $2 }' "/proc/$app/status")
awk -v t=$((end_ticks - start_ticks)) -v hz="$hz" -v ns=$((end_ns - start_ns)) \
    -v max="$max_rss" -v avg=$((sum_rss / samples)) -v shared="$shared" -v now="$rss_now" \
    -v unrelated="$unrelated" -v run=$((end_runtime - start_runtime)) 'BEGIN {
  printf "%d unrelated volumes mounted\n", unrelated
  printf "over %.1f s: CPU %.4f%% of one core by the threads running (%.1f ms); %.3f%% by ticks (%d at %d Hz)\n",
    ns / 1e9, 100 * run / ns, run / 1e6, 100 * t / hz / (ns / 1e9), t, hz
  printf "resident memory: average %.1f MiB, peak %.1f MiB\n", avg / 1024, max / 1024
  printf "own memory (resident less shared library pages): %.1f MiB of %.1f MiB\n", (now - shared) / 1024, now / 1024
}'
