#!/usr/bin/env bash
# The running program's idle cost: CPU share and resident memory over a window of seconds, with
# the tray icon shown (trayer as the tray host, under Xvfb) and the 5-second refresh running
# against a mounted loop volume. Needs root. Usage: bench/idle.sh [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
source scripts/lib.sh
ensure_packages xvfb trayer xdotool
build_release_and_services

work=$(mktemp -d)
export XDG_CONFIG_HOME=$work/config
start_xvfb "$work"
app="" tray="" loop=""
cleanup() {
  [[ -n "$app" ]] && kill "$app" 2>/dev/null || true
  [[ -n "$tray" ]] && kill "$tray" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  drop_loop_drive
  rm -rf "$work"
}
trap cleanup EXIT
sleep 1
trayer --edge top --align right --widthtype pixel --width 200 --height 24 >/dev/null 2>&1 &
tray=$!
sleep 1

make_loop_drive "$work" tw-idle 64M
choose_drive "$uuid"

build-release/tarnwick >/dev/null 2>&1 &
app=$!
sleep 5 # start-up and the first refresh are not idle
visible=$(xdotool search --onlyvisible --name '^Tarnwick$' 2>/dev/null | head -1 || true)
[[ -z "$visible" ]] && echo "tray icon shown (no window open)" || echo "warning: no tray; the window is open"

ticks() { awk '{ print $14 + $15 }' "/proc/$app/stat"; }
hz=$(getconf CLK_TCK)
start_ticks=$(ticks)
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
end_ns=$(date +%s%N)
awk -v t=$((end_ticks - start_ticks)) -v hz="$hz" -v ns=$((end_ns - start_ns)) \
    -v max="$max_rss" -v avg=$((sum_rss / samples)) 'BEGIN {
  printf "over %.1f s: CPU %.3f%% of one core (%d ticks at %d Hz)\n", ns / 1e9, 100 * t / hz / (ns / 1e9), t, hz
  printf "resident memory: average %.1f MiB, peak %.1f MiB\n", avg / 1024, max / 1024
}'
