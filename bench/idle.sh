#!/usr/bin/env bash
# The running program's idle cost: CPU share and resident memory over a window of seconds, with
# the tray icon shown (trayer as the tray host, under Xvfb) and the 5-second refresh running
# against a mounted loop volume. Needs root. Usage: bench/idle.sh [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
for pkg in xvfb trayer; do
  dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null | grep -q '^installed$' ||
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$pkg" >/dev/null
done
scripts/deps.sh run
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNWICK_TESTS=OFF >/dev/null
cmake --build build-release --target tarnwick >/dev/null
scripts/services.sh >/dev/null

work=$(mktemp -d)
export DISPLAY=:96 XDG_CONFIG_HOME=$work/config
Xvfb "$DISPLAY" -screen 0 1024x768x24 >/dev/null 2>&1 &
xvfb=$!
app="" tray="" loop=""
cleanup() {
  [[ -n "$app" ]] && kill "$app" 2>/dev/null || true
  [[ -n "$tray" ]] && kill "$tray" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  if [[ -n "$loop" ]]; then
    udisksctl unmount --no-user-interaction -b "$loop" >/dev/null 2>&1 || umount -l "$loop" 2>/dev/null || true
    losetup -d "$loop" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
sleep 1
trayer --edge top --align right --widthtype pixel --width 200 --height 24 >/dev/null 2>&1 &
tray=$!
sleep 1

truncate -s 64M "$work/disk.img"
uuid=$(cat /proc/sys/kernel/random/uuid)
mkfs.ext4 -q -F -L storage -U "$uuid" "$work/disk.img"
loop=$(losetup -f --show "$work/disk.img")
udevadm settle
for _ in $(seq 50); do udisksctl info -b "$loop" 2>/dev/null | grep -q "$uuid" && break; sleep 0.1; done
udisksctl mount --no-user-interaction -b "$loop" >/dev/null
mkdir -p "$XDG_CONFIG_HOME/Tarnwick"
printf '[General]\nvolumeUUID=%s\n' "$uuid" >"$XDG_CONFIG_HOME/Tarnwick/Tarnwick.conf"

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
