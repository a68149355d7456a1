#!/usr/bin/env bash
# A detach of a slow drive, for real: loop drives (ext4, btrfs) mounted by the desktop user through
# UDisks2, whose writes the kernel's block I/O throttling slows to a few MB/s, with nothing, or a
# file of random data, left in memory to be written. The user detaches it with `tarnwick --detach`
# (output to a file), through the window's controller (drive_window "detach"), with Detach & Sleep
# ("detachsleep"), or cancels while the data is written (Ctrl-C, the window's "cancel"). Every row
# then looks at what is true:
#   - the progress lines (amounts that never go back), or none when nothing was pending;
#   - "safe to remove" (or the notification) only once the data went to the device (its write
#     counters) and the device can be opened exclusively (O_EXCL);
#   - no "blocked", no "the disk service did not answer" even where the flush outlasts the disk
#     service's wait (TARNWICK_DISK_SERVICE_TIMEOUT_MS);
#   - after a cancel: exit 1 with the cancel message, the drive still mounted, the program gone
#     while the data is still being written, and the data written out by itself;
#   - the file's checksum read back from the drive's image file, loop-mounted read-only once the
#     drive's own loop device is gone.
# One line per file system, pending data and action; a summary line at the end.
# Usage: tests/integration/slow_drive.sh TARNWICK DRIVE_WINDOW
# SLOW_DRIVE_LOGS=DIR keeps what the program said in every row there.
# Exit: 0 passed, 1 failed, 77 skipped.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
source "$source_dir/scripts/lib.sh"
[[ $# -eq 2 ]] || { echo "usage: $0 TARNWICK DRIVE_WINDOW" >&2; exit 2; }
tarnwick=$(realpath "$1")
drive_window=$(realpath "$2")
user=$tarnwick_test_user
logs=${SLOW_DRIVE_LOGS:-}

require_desktop_user "loop drives and the kernel's write throttling need root"

# Where writes can be slowed: cgroup v1's blkio in its root cgroup, which holds the kernel's
# writeback threads; else cgroup v2's io.max, which slows the writeback of what a process in the
# cgroup dirtied, so the file is written from there.
fields='{for (i = 1; i <= NF; i++) if ($i == "-") { type = $(i + 1); options = $(i + 3) }}'
blkio=$(awk "$fields"' type == "cgroup" && $4 == "/" && options ~ /(^|,)blkio(,|$)/ {print $5; exit}' \
  /proc/self/mountinfo)
unified=$(awk "$fields"' type == "cgroup2" && $4 == "/" {print $5; exit}' /proc/self/mountinfo)
if [[ -n $blkio && -w $blkio/blkio.throttle.write_bps_device ]]; then
  means=v1
elif [[ -n $unified ]] && grep -qw io "$unified/cgroup.controllers" 2>/dev/null; then
  means=v2
else
  skip "writes cannot be slowed: neither cgroup v1's blkio (mounted from its root) nor cgroup v2's io controller is here"
fi
# Detach & Sleep ends in a suspend: only where nothing can carry it out.
sleep_reason=""
if bus_has org.freedesktop.login1; then
  sleep_reason="logind is running: Detach & Sleep would suspend this machine"
elif [[ $(cat /proc/1/comm) == systemd ]]; then
  sleep_reason="systemd runs this machine: Detach & Sleep would suspend it"
fi

as_user() { "$source_dir/scripts/as_user.sh" "$@"; }

scratch=$(mktemp -d /tmp/tw-slow-drive.XXXXXX)
chmod 0755 "$scratch"
home=$scratch/user
install -d -m 0700 -o "$user" -g "$(id -g "$user")" "$home" "$home/config"
as_user test -x "$tarnwick" || skip "$user cannot run $tarnwick (a folder above it is closed to others)"

# What this script made, undone however it ends. Processes as PID:PARENT, so that a process id
# another program has taken since is left be.
pids=()
loops=()
throttled="" # v1: "MAJOR:MINOR PREVIOUS" of the limit set; v2: "MAJOR:MINOR" in our cgroup
own_cgroup=""
enabled_io=no
stop_processes() {
  local entry
  for entry in "${pids[@]}"; do
    if [[ $(ps -o ppid= -p "${entry%:*}" 2>/dev/null | tr -d ' ') == "${entry#*:}" ]]; then
      kill -KILL "${entry%:*}" 2>/dev/null || true
    fi
  done
  pids=()
}
cleanup() {
  local device at
  exec 7>&- 2>/dev/null || true
  stop_processes
  unthrottle || true
  wait 2>/dev/null || true
  if [[ -n $own_cgroup ]]; then rmdir "$own_cgroup" 2>/dev/null || true; fi
  if [[ $enabled_io == yes ]]; then echo -io >"$unified/cgroup.subtree_control" || true; fi
  if mountpoint -q "$scratch/look" 2>/dev/null; then umount "$scratch/look" || true; fi
  # A loop device is ours while it still reads our image: a detached one may serve others now.
  for device in "${loops[@]}"; do
    [[ $(losetup -n -O BACK-FILE "$device" 2>/dev/null) == "$scratch"/* ]] || continue
    for at in $(findmnt -n -o TARGET -S "$device" 2>/dev/null); do umount -l "$at" || true; done
    for _ in $(seq 20); do losetup -d "$device" 2>/dev/null && break; sleep 0.1; done
  done
  rm -rf "$scratch"
}
trap cleanup EXIT

# throttle BYTES-PER-SECOND: the writes to $loop slowed; the limit it had before is kept.
throttle() {
  local device previous
  device=$(cat "/sys/block/${loop#/dev/}/dev")
  if [[ $means == v1 ]]; then
    local limits=$blkio/blkio.throttle.write_bps_device
    previous=$(awk -v d="$device" '$1 == d {print $2}' "$limits")
    echo "$device $1" >"$limits"
    throttled="$device ${previous:-0}"
    grep -qx "$device $1" "$limits" || { echo "the kernel did not keep the limit in $limits"; return 1; }
  else
    if [[ -z $own_cgroup ]]; then
      if ! grep -qw io "$unified/cgroup.subtree_control"; then
        echo +io >"$unified/cgroup.subtree_control" || return 1
        enabled_io=yes
      fi
      mkdir "$unified/tw-slow-drive-$$" || return 1
      own_cgroup=$unified/tw-slow-drive-$$
    fi
    echo "$device wbps=$1" >"$own_cgroup/io.max" || return 1
    throttled=$device
    grep -q "^$device .*wbps=$1\b" "$own_cgroup/io.max" ||
      { echo "the kernel did not keep the limit in $own_cgroup/io.max"; return 1; }
  fi
}

unthrottle() {
  [[ -n $throttled ]] || return 0
  if [[ $means == v1 ]]; then
    echo "$throttled" >"$blkio/blkio.throttle.write_bps_device"
  else
    echo "$throttled wbps=max" >"$own_cgroup/io.max"
  fi
  throttled=""
}

# as_writer COMMAND...: as the user, in the cgroup whose writeback is slowed (cgroup v2).
as_writer() {
  if [[ $means == v2 ]]; then
    bash -c 'echo $$ >"$0/cgroup.procs" && exec "$@"' "$own_cgroup" "$source_dir/scripts/as_user.sh" "$@"
  else
    as_user "$@"
  fi
}

# truth: what root sees of the drive (see device_truth).
truth() { device_truth "$loop"; }

# unwritten FILE: how many of FILE's pages are not on the device yet (dirty, or being written),
# as the kernel's cachestat (Linux 6.5) counts them; "error: …" where it cannot.
unwritten() {
  /usr/bin/python3 - "$1" <<'PY'
import ctypes, os, sys
libc = ctypes.CDLL(None, use_errno=True)
class Range(ctypes.Structure):
    _fields_ = [("off", ctypes.c_uint64), ("len", ctypes.c_uint64)]
class Stat(ctypes.Structure):
    _fields_ = [(n, ctypes.c_uint64) for n in ("cache", "dirty", "writeback", "evicted", "recent")]
try:
    fd = os.open(sys.argv[1], os.O_RDONLY)
except OSError as e:
    sys.exit(print(f"error: {sys.argv[1]}: {e.strerror}"))
whole, stat = Range(0, 0), Stat()
if libc.syscall(451, fd, ctypes.byref(whole), ctypes.byref(stat), 0) != 0:  # cachestat
    sys.exit(print(f"error: cachestat: {os.strerror(ctypes.get_errno())}"))
print(stat.dirty + stat.writeback)
PY
}

# Bytes the kernel wrote to $loop so far (sectors of 512 bytes, the 7th field of its stat).
written() { echo $(($(awk '{print $7}' "/sys/block/${loop#/dev/}/stat") * 512)); }

mounted() { [[ -n $(findmnt -n -o TARGET -S "$loop") ]]; }

# wait_for FILE PATTERN TENTHS: until FILE has a line matching PATTERN, at most TENTHS/10 s.
wait_for() {
  local n
  for ((n = 0; n < $3; n++)); do
    grep -q -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

# The environment the user's programs get: scratch settings, the sanitizers' settings of the
# test preset, and the disk service's wait where a row shortens it.
user_environment() {
  environment=(XDG_CONFIG_HOME="$home/config")
  local name
  for name in ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS; do
    [[ -z ${!name:-} ]] || environment+=("$name=${!name}")
  done
  [[ -z $service_wait ]] || environment+=(TARNWICK_DISK_SERVICE_TIMEOUT_MS="$service_wait")
}

# start_program OUT ERR COMMAND...: as the user in the background, stdin from $scratch/in when
# it is a FIFO. Sets runuser and program (the command's process id).
start_program() {
  local out=$1 err=$2
  shift 2
  user_environment
  if [[ -p $scratch/in ]]; then
    "$source_dir/scripts/as_user.sh" "${environment[@]}" "$@" <"$scratch/in" >"$out" 2>"$err" &
  else
    "$source_dir/scripts/as_user.sh" "${environment[@]}" "$@" </dev/null >"$out" 2>"$err" &
  fi
  runuser=$!
  pids+=("$runuser:$$")
  [[ ! -p $scratch/in ]] || exec 7>"$scratch/in"
  # By its name: until as_user.sh becomes runuser, its children are its own command
  # substitutions, gone a moment later.
  local name
  name=$(basename "$1")
  program=""
  for _ in $(seq 50); do
    program=$(pgrep -x -P "$runuser" "${name:0:15}" || true)
    [[ -z $program ]] || break
    sleep 0.1
  done
  [[ -n $program ]] || return 1
  pids=("$program:$runuser" "${pids[@]}")
}

alive() { [[ $(ps -o ppid= -p "$program" 2>/dev/null | tr -d ' ') == "$runuser" ]]; }

# finish_program: waits for the program to end, at most a minute. Sets code.
finish_program() {
  exec 7>&- 2>/dev/null || true
  for _ in $(seq 600); do alive || break; sleep 0.1; done
  if alive; then
    problems+=("still running a minute later, killed")
    unthrottle
    kill -KILL "$program" 2>/dev/null || true
  fi
  code=0
  wait "$runuser" || code=$?
}

# The amounts of the "Writing the data to the drive: X written" lines of FILE, in bytes.
amounts() {
  sed -En 's/.*Writing the data to the drive: ([0-9.]+) ([kMGT]?B|bytes) written.*/\1 \2/p' "$1" |
    awk '{f = 1; if ($2 == "kB") f = 1e3; if ($2 == "MB") f = 1e6; if ($2 == "GB") f = 1e9
          if ($2 == "TB") f = 1e12; printf "%.0f\n", $1 * f}'
}
amount_pattern='[0-9.]+ ([kMGT]?B|bytes) written'

# check_progress FILE: the progress lines against what was pending; adds to problems.
check_progress() {
  local lines
  lines=$(grep -c 'Writing the data to the drive' "$1" || true)
  progress="$lines progress line$( ((lines == 1)) || echo s)"
  if [[ $size_now -eq 0 ]]; then
    ((lines == 0)) || problems+=("progress shown though nothing was pending")
    return
  fi
  ((lines > 0)) || { problems+=("no progress line while $size_now bytes were written out"); return; }
  local list
  mapfile -t list < <(amounts "$1")
  if ((${#list[@]} != lines)); then
    problems+=("harness: ${#list[@]} of the $lines progress lines give an amount")
    return
  fi
  local i
  for ((i = 1; i < ${#list[@]}; i++)); do
    ((list[i] >= list[i - 1])) || problems+=("the amount written went back: ${list[i - 1]} to ${list[i]}")
  done
  if ((${#list[@]} >= 2)) && ((list[-1] <= list[0])); then
    problems+=("the amount written did not advance over $lines lines")
  fi
  progress+=" ($(grep -m1 -Eo "$amount_pattern" "$1") … $(grep -Eo "$amount_pattern" "$1" | tail -1))"
}

# check_safe_moment: at the moment safe was said, the data went to the device and nothing
# claims it.
check_safe_moment() {
  state=$(truth)
  [[ $state == free ]] || problems+=("said safe while the exclusive open of the device gave $state")
  local sent=$(($(written) - written_before))
  ((sent >= size_now)) || problems+=("said safe when $sent of the $size_now pending bytes had gone to the device")
}

# check_service_words FILES...: no refusal and no disk service said not to answer.
check_service_words() {
  if grep -qi -e 'not answer' -e 'systemctl start' "$@"; then
    problems+=("says the disk service does not answer: $(grep -hi -m1 -e 'not answer' -e 'systemctl start' "$@")")
  fi
}

# verify_image: with the drive's loop device gone, its image mounted read-only through a loop
# of its own: whether the file is there as written. Adds to problems.
verify_image() {
  local image=$dir/disk.img said
  for _ in $(seq 50); do
    losetup -d "$loop" 2>/dev/null || true
    [[ $(losetup -n -O BACK-FILE "$loop" 2>/dev/null) == "$image" ]] || break
    sleep 0.1
  done
  if [[ $(losetup -n -O BACK-FILE "$loop" 2>/dev/null) == "$image" ]]; then
    problems+=("harness: $loop could not be detached to read its image")
    return
  fi
  mkdir -p "$scratch/look"
  if ! said=$(mount -t "$fs" -o ro,loop "$image" "$scratch/look" 2>&1); then
    problems+=("the image does not mount read-only (an unclean file system?): $said")
    return
  fi
  local sum
  sum=$(sha256sum "$scratch/look/work/data" 2>/dev/null | cut -d' ' -f1 || true)
  umount "$scratch/look"
  if [[ $sum == "$checksum" ]]; then
    image_said="intact"
  else
    problems+=("the file on the image is not what was written (${sum:-missing})")
  fi
}

passed=0
failed=0
skipped=0

# report FS PENDING ACTION SUMMARY: the row's line; no problems means it passed.
report() {
  local line
  line=$(printf '%-6s %-14s %-14s %s' "$1" "$2" "$3" "$4")
  if [[ ${#problems[@]} -eq 0 ]]; then
    echo "PASS  $line"
    passed=$((passed + 1))
    return
  fi
  local text
  text=$(printf '%s; ' "${problems[@]}")
  echo "FAIL  $line: ${text%; }"
  local file
  for file in "$scratch"/out "$scratch"/err; do
    [[ -s $file ]] && sed "s/^/        | ${file##*/}: /" "$file"
  done
  failed=$((failed + 1))
}

keep_log() {
  [[ -n $logs ]] || return 0
  mkdir -p "$logs"
  local file
  for file in out err; do
    [[ -f $scratch/$file ]] && cp "$scratch/$file" "$logs/$1-$2-$3.$file"
  done
  return 0
}

# prepare FS PENDING: a new drive mounted by the user, a file of random data on it, slowed.
# Sets dir, loop, uuid, mnt, checksum, size_now, service_wait, written_before.
prepare() {
  local fs=$1 pending=$2 size rate said
  case $pending in
    none) size=64K rate=3145728 service_wait="" ;;
    9MB@3MB/s) size=9M rate=3145728 service_wait="" ;;
    12MB@2MB/s+2s) size=12M rate=2097152 service_wait=2000 ;;
  esac
  dir=$scratch/$fs-$((++drives))
  mkdir "$dir"
  attach_loop_drive "$dir" "$fs" "tw-slow-$fs" "$([[ $fs == btrfs ]] && echo 160M || echo 64M)" ||
    { echo "could not make the drive"; return 1; }
  loops+=("$loop")
  said=$(as_user udisksctl mount --no-user-interaction -b "$loop" 2>&1) ||
    { echo "$user could not mount it: $said"; return 1; }
  mnt=$(findmnt -n -o TARGET -S "$loop" | head -1)
  [[ -n $mnt ]] || { echo "udisksctl said '$said', yet $loop is not mounted"; return 1; }
  install -d -o "$user" -g "$(id -g "$user")" "$mnt/work" || return 1
  head -c "$size" /dev/urandom >"$scratch/data" || return 1
  chmod 0644 "$scratch/data"
  checksum=$(sha256sum "$scratch/data" | cut -d' ' -f1)
  size_now=$(stat -c %s "$scratch/data")
  if [[ $pending == none ]]; then
    # On the drive before the detach: nothing is left to write.
    as_user cp "$scratch/data" "$mnt/work/data" || return 1
    as_user sync -f "$mnt/work/data" || return 1
    size_now=0
    throttle "$rate" || return 1
  else
    throttle "$rate" || return 1
    as_writer cp "$scratch/data" "$mnt/work/data" || return 1
  fi
  written_before=$(written)
}

# The window's controller, told COMMAND once it shows the drive mounted.
start_window() {
  rm -f "$scratch/in"
  mkfifo "$scratch/in"
  start_program "$scratch/out" "$scratch/err" "$drive_window" "$uuid" ||
    { problems+=("harness: the window did not start"); return 1; }
  wait_for "$scratch/out" "^state $(text state.mounted)" 100 || { problems+=("the window never showed the drive mounted"); return 1; }
  echo "$1" >&7
}

end_window() {
  echo quit >&7 2>/dev/null || true
  finish_program
  rm -f "$scratch/in"
}

# The lines of the window's output in order, numbered, for "which came first".
last_line_of() { { grep -n -- "$2" "$1" || true; } | tail -1 | cut -d: -f1; }

action_detach() {
  start_program "$scratch/out" "$scratch/err" "$tarnwick" --detach "$uuid" ||
    { problems+=("harness: the program did not start"); return; }
  finish_program
  [[ $code -ne 3 ]] || problems+=("exit 3: blocked")
  [[ $code -eq 0 ]] || problems+=("exit $code, not 0")
  grep -q "^safe to remove: tw-slow-$fs\$" "$scratch/out" || problems+=("does not say safe to remove")
  if [[ $code -eq 0 ]]; then check_safe_moment; fi
  check_progress "$scratch/out"
  local safe_at last_writing
  safe_at=$(last_line_of "$scratch/out" '^safe to remove')
  last_writing=$(last_line_of "$scratch/out" 'Writing the data to the drive')
  if [[ -n $safe_at && -n $last_writing ]] && ((last_writing > safe_at)); then
    problems+=("a progress line after safe to remove")
  fi
  [[ ! -s $scratch/err ]] || problems+=("wrote to standard error")
  check_service_words "$scratch/out" "$scratch/err"
  summary="exit $code, $progress"
}

# action_window COMMAND: the window's detach, or Detach & Sleep.
action_window() {
  local command=$1 sleep_text ended
  sleep_text=$(text step.sleep)
  start_window "$command" || { end_window; return; }
  # The end of this path: the notification, or going to sleep.
  ended='^notify '
  [[ $command == detach ]] || ended="^status $sleep_text"
  if wait_for "$scratch/out" "$ended\|^phase blocked\|^phase failed" 1200 &&
     grep -q -- "$ended" "$scratch/out"; then
    check_safe_moment
  else
    problems+=("never reached '${ended#^}'")
  fi
  end_window
  local out=$scratch/out
  ! grep -q '^phase blocked' "$out" || problems+=("phase blocked")
  ! grep -q '^phase failed' "$out" || problems+=("$(grep -m1 '^phase failed' "$out")")
  local notices
  notices=$(grep -c '^notify ' "$out" || true)
  if [[ $command == detach ]]; then
    ((notices == 1)) || problems+=("$notices notifications, not one")
  else
    # Where the machine cannot be put to sleep (no logind here), the window says so and
    # "safe to remove" is notified after all; a sleep that happens notifies nothing.
    local refused
    refused=$(text step.sleepFailed)
    if grep -q -- "^status ${refused%%%1*}" "$out"; then
      ((notices == 1)) || problems+=("$notices notifications after a refused sleep, not one")
    else
      ((notices == 0)) || problems+=("a notification on the way to sleep")
    fi
    local sleep_at last_writing
    sleep_at=$(last_line_of "$out" "^status $sleep_text")
    last_writing=$(last_line_of "$out" '^status Writing the data to the drive')
    if [[ -n $sleep_at && -n $last_writing ]] && ((sleep_at < last_writing)); then
      problems+=("going to sleep before the last progress line")
    fi
  fi
  grep '^status Writing the data to the drive' "$out" >"$scratch/writing" || true
  check_progress "$scratch/writing"
  [[ ! -s $scratch/err ]] || problems+=("wrote to standard error")
  check_service_words "$out" "$scratch/err"
  summary="$notices notification$( ((notices == 1)) || echo s), $progress"
}

cancel_text='Cancelled while the data was being written'

# After a cancel: the drive still mounted, the file written out by itself once the throttle is
# gone (at most a minute), then unmounted by the user.
after_cancel() {
  mounted || problems+=("not mounted after the cancel")
  unthrottle
  local left
  for _ in $(seq 600); do
    left=$(unwritten "$mnt/work/data")
    [[ $left != 0 ]] || break
    sleep 0.1
  done
  [[ $left == 0 ]] || problems+=("the file was not written out by itself ($left pages left)")
  as_user udisksctl unmount --no-user-interaction -b "$loop" >/dev/null 2>&1 ||
    problems+=("harness: $user could not unmount the drive after the cancel")
}

action_cancel_detach() {
  start_program "$scratch/out" "$scratch/err" "$tarnwick" --detach "$uuid" ||
    { problems+=("harness: the program did not start"); return; }
  if ! wait_for "$scratch/out" 'Writing the data to the drive' 300; then
    problems+=("no progress line to cancel at")
    finish_program
    return
  fi
  if ! kill -INT "$program" 2>/dev/null; then
    # Ended between its progress line and the Ctrl-C: this row, not the whole table, fails.
    problems+=("it ended before Ctrl-C could be sent: nothing was left to cancel")
    finish_program
    return
  fi
  wait_for "$scratch/err" "$cancel_text" 300 || problems+=("no cancel message after Ctrl-C")
  local still=yes left
  mounted || { still=no; problems+=("not mounted once cancelled"); }
  # Ctrl-C gives the terminal back: the program ends while its data is still being written.
  for _ in $(seq 600); do alive || break; sleep 0.1; done
  left=$(unwritten "$mnt/work/data")
  if alive; then
    problems+=("still running a minute after the cancel message")
  elif [[ $left == 0 ]]; then
    problems+=("ended only once the whole file was on the device: Ctrl-C held the terminal until then")
  elif [[ $left != [0-9]* ]]; then
    problems+=("harness: $left")
  fi
  finish_program
  [[ $code -eq 1 ]] || problems+=("exit $code, not 1")
  grep -q "^error: $cancel_text" "$scratch/err" || problems+=("no 'error: $cancel_text' on standard error")
  ! grep -q '^safe to remove' "$scratch/out" || problems+=("says safe to remove")
  check_service_words "$scratch/out" "$scratch/err"
  after_cancel
  summary="exit $code, mounted once cancelled: $still, $left pages unwritten when it ended"
}

action_cancel_window() {
  start_window detach || { end_window; return; }
  if wait_for "$scratch/out" '^status Writing the data to the drive' 300; then
    echo cancel >&7
    wait_for "$scratch/out" "^status $cancel_text" 300 || problems+=("no cancel status after cancel")
  else
    problems+=("no progress status to cancel at")
  fi
  local still=yes
  mounted || { still=no; problems+=("not mounted once cancelled"); }
  after_cancel
  end_window
  local out=$scratch/out
  [[ $(grep '^phase ' "$out" | tail -1) == "phase idle" ]] || problems+=("the last phase is not idle")
  ! grep -q '^notify ' "$out" || problems+=("a notification after cancel")
  ! grep -q '^phase failed' "$out" || problems+=("$(grep -m1 '^phase failed' "$out")")
  [[ ! -s $scratch/err ]] || problems+=("wrote to standard error")
  check_service_words "$out" "$scratch/err"
  summary="mounted once cancelled: $still, $(grep -c '^status Writing' "$out" || true) progress statuses"
}

# row FS PENDING ACTION
row() {
  local fs=$1 pending=$2 action=$3
  problems=()
  summary=""
  progress=""
  image_said=""
  rm -f "$scratch/out" "$scratch/err" "$scratch/in"
  if ! prepare "$fs" "$pending" >"$scratch/prepare.log" 2>&1; then
    problems+=("harness: $(tr '\n' ' ' <"$scratch/prepare.log")")
    unthrottle
    report "$fs" "$pending" "$action" ""
    return
  fi
  case $action in
    detach) action_detach ;;
    window) action_window detach ;;
    detach+sleep) action_window detachsleep ;;
    ctrl-c) action_cancel_detach ;;
    window-cancel) action_cancel_window ;;
  esac
  unthrottle
  # The unmount or a cancel left the drive unmounted; only then is its image read.
  if mounted; then
    problems+=("still mounted at the end")
  else
    verify_image
  fi
  keep_log "$fs" "${pending%%@*}" "$action"
  report "$fs" "$pending" "$action" "$summary${image_said:+, data $image_said on the image}"
}

# A cancel is judged by what of the file is still to be written, which cachestat tells.
head -c 4096 /dev/urandom >"$scratch/probe"
cancel_reason=$(unwritten "$scratch/probe")
[[ $cancel_reason == error:* ]] || cancel_reason=""

drives=0
for fs in ext4 btrfs; do
  modprobe -q "$fs" 2>/dev/null || true
  if ! grep -qw "$fs" /proc/filesystems; then
    echo "SKIP  $fs: the kernel has no $fs file system"
    skipped=$((skipped + 1))
    [[ -z ${CI:-} ]] || failed=$((failed + 1))
    continue
  fi
  for pending in none 9MB@3MB/s 12MB@2MB/s+2s; do
    actions=(detach window detach+sleep)
    [[ $pending == none ]] || actions+=(ctrl-c)
    [[ $fs != ext4 || $pending != 9MB@3MB/s ]] || actions+=(window-cancel)
    for action in "${actions[@]}"; do
      reason=""
      [[ $action != detach+sleep ]] || reason=$sleep_reason
      [[ $action != ctrl-c && $action != window-cancel ]] || reason=$cancel_reason
      if [[ -n $reason ]]; then
        echo "SKIP  $(printf '%-6s %-14s %-14s' "$fs" "$pending" "$action") $reason"
        skipped=$((skipped + 1))
        # A kernel without cachestat cannot be judged; a machine that would suspend must not be.
        [[ -z ${CI:-} || $reason == "$sleep_reason" ]] || failed=$((failed + 1))
        continue
      fi
      row "$fs" "$pending" "$action"
    done
  done
done

echo "$passed passed, $failed failed, $skipped skipped"
((failed == 0))
