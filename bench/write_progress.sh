#!/usr/bin/env bash
# The cost of sampling a disk's write counters (build/bench/bench_writeprogress): idle, and while
# the disk writes out 20 MiB of buffered data with its writes slowed to 5 MiB/s through the root
# blkio cgroup (cgroup v1), on a loop drive. Needs root. Usage: bench/write_progress.sh [runs]
# BUILD_DIR sets the build folder (build-release); MIB and LIMIT_MIB the data and the limit.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-1000}
build=${BUILD_DIR:-build-release}
mib=${MIB:-20}
limit=$((${LIMIT_MIB:-5} * 1024 * 1024))
[[ $(id -u) -eq 0 ]] || { echo "write_progress: needs root for the loop drive" >&2; exit 1; }

source scripts/lib.sh
scripts/deps.sh run
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNWICK_TESTS=OFF \
  -DTARNWICK_BENCH=ON >/dev/null
cmake --build "$build" --target bench_writeprogress >/dev/null
scripts/services.sh >/dev/null
bench=$build/bench/bench_writeprogress

work=$(mktemp -d)
loop="" limits=/sys/fs/cgroup/blkio/blkio.throttle.write_bps_device device=""
cleanup() {
  [[ -n "$device" ]] && echo "$device 0" >"$limits" 2>/dev/null || true
  drop_loop_drive
  rm -rf "$work"
}
trap cleanup EXIT

make_loop_drive "$work" tw-bench-flush 128M
[[ -n "$mnt" ]] || { echo "write_progress: the loop volume was not mounted" >&2; exit 1; }
disk=${loop#/dev/}
echo "== $disk, $runs samples one after the other"
"$bench" --runs "$runs" "$disk"

if [[ ! -w $limits ]]; then
  echo "write_progress: no cgroup v1 blkio hierarchy at /sys/fs/cgroup/blkio; no slowed flush" >&2
  exit 0
fi
device=$(cat "/sys/block/$disk/dev")
echo "$device $limit" >"$limits"
# Buffered: the data wait in the page cache for the flush.
dd if=/dev/zero of="$mnt/copy" bs=1M count="$mib" status=none
echo "== $disk writing out $mib MiB at $((limit / 1024 / 1024)) MiB/s, a sample every 20 ms"
"$bench" --runs "$runs" --flush "$disk"
