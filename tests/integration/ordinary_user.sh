#!/usr/bin/env bash
# The program as a desktop user runs it: an ordinary user outside group disk, whose requests to
# UDisks2 polkitd decides as for an active local session. Real loop drives of several file
# systems, mounted by that user through UDisks2, are held in one way at a time, by the user's
# processes, by root's or by the kernel, while the user runs `tarnwick --detach`, then
# `--detach --force`, then `--detach` again. After every run root looks at what is true: whether
# the disk can be opened exclusively (O_EXCL), which fails with EBUSY while anything still claims
# it. Every run must
#   (a) never call the drive safe to remove (exit 0, "safe to remove: …") while it is claimed;
#   (b) name the user's own process that holds it, by name or process id;
#   (c) once the holder has let go, call it safe when started within 2 s of that.
# With DRIVE_WINDOW (the window's controller driven line by line), the window too, on ext4, btrfs
# and NTFS with the user's writer holding the drive: Detach, Force, Tarnwick started again, the
# writer ends (the running window says safe, once), mount again and detach with nothing holding.
# One line per file system, holder and run; a summary line at the end.
# Usage: tests/integration/ordinary_user.sh TARNWICK HOLD_FILES [DRIVE_WINDOW]
# Exit: 0 passed, 1 failed, 77 skipped.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
source "$source_dir/scripts/lib.sh"
[[ $# -eq 2 || $# -eq 3 ]] || { echo "usage: $0 TARNWICK HOLD_FILES [DRIVE_WINDOW]" >&2; exit 2; }
tarnwick=$(realpath "$1")
hold_files=$(realpath "$2")
drive_window=$([[ $# -lt 3 ]] || realpath "$3")
user=$tarnwick_test_user

require_desktop_user "loop drives and another user's processes need root"

as_user() { "$source_dir/scripts/as_user.sh" "$@"; }

scratch=$(mktemp -d /tmp/tw-ordinary-user.XXXXXX)
# use_scratch DIR: this run's files from now on in DIR, with the user's own scratch in it:
# settings, Ollama's models folder (not on any drive), its holders' files.
use_scratch() {
  scratch=$1
  install -d -m 0755 "$scratch" "$scratch/bind"
  home=$scratch/user
  install -d -m 0700 -o "$user" -g "$(id -g "$user")" "$home" "$home/config" "$home/models"
  as_user mkfifo "$home/block"
}
use_scratch "$scratch"

# What this script made, undone however it ends: processes, swap, loop devices, mounts, files.
# Processes as PID:PARENT, so that a process id that another program has taken since is left be.
pids=()
swapfile=""
inner_loop=""
# stop_processes: those of pids still running, children of their parents.
stop_processes() {
  local entry
  for entry in "${pids[@]}"; do
    if [[ $(ps -o ppid= -p "${entry%:*}" 2>/dev/null | tr -d ' ') == "${entry#*:}" ]]; then
      kill -KILL "${entry%:*}" 2>/dev/null || true # it may have ended since
    fi
  done
  # Only these: a window the test still talks to runs in the background too.
  for entry in "${pids[@]}"; do
    [[ ${entry#*:} != "$BASHPID" ]] || wait "${entry%:*}" 2>/dev/null || true
  done
  pids=()
}
groups=()
cleanup() {
  local device at
  # The groups of file systems still running end first, each undoing what it made.
  if ((${#groups[@]})); then
    kill -TERM "${groups[@]}" 2>/dev/null || true
    wait "${groups[@]}" 2>/dev/null || true
  fi
  stop_processes
  swap_off 2>/dev/null || true
  # A loop device is ours while it still reads our image: a detached one may serve others now.
  if [[ -n $inner_loop && $(losetup -n -O BACK-FILE "$inner_loop" 2>/dev/null) == */inner.img ]]; then
    losetup -d "$inner_loop" || true
  fi
  for device in $(losetup -n -l -O NAME,BACK-FILE | awk -v ours="$scratch/" 'index($2, ours) == 1 {print $1}'); do
    for at in $(findmnt -n -o TARGET -S "$device" 2>/dev/null); do umount -l "$at" || true; done
    for _ in $(seq 20); do losetup -d "$device" 2>/dev/null && break; sleep 0.1; done
  done
  rm -rf "$scratch"
}
trap cleanup EXIT
as_user test -x "$tarnwick" || skip "$user cannot run $tarnwick (a folder above it is closed to others)"

passed=0
failed=0
skipped=0

# truth: what root sees of the drive (see device_truth).
truth() { device_truth "$loop"; }

# run_tarnwick ARGUMENTS...: the program as the user, without a display, with scratch settings.
# Sets out and code.
run_tarnwick() {
  local environment=(XDG_CONFIG_HOME="$home/config" OLLAMA_MODELS="$home/models") name
  # The sanitizers' settings of the test preset reach the program too.
  for name in ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS; do
    [[ -z ${!name:-} ]] || environment+=("$name=${!name}")
  done
  code=0
  out=$(as_user "${environment[@]}" "$tarnwick" "$@" 2>&1) || code=$?
}

says_safe() { [[ $code -eq 0 ]] || grep -q '^safe to remove: ' <<<"$out"; }

# row FS HOLDER RUN STATE PROBLEMS...: one line of the table; no problems means it passed.
row() {
  local fs=$1 holder=$2 run=$3 state=$4
  shift 4
  local line
  line=$(printf '%-6s %-14s %-15s exit %-3s %-8s' "$fs" "$holder" "$run" "$code" "$state")
  if [[ $# -eq 0 ]]; then
    echo "PASS  $line"
    passed=$((passed + 1))
  else
    local problems
    problems=$(printf '%s; ' "$@")
    echo "FAIL  $line ${problems%; }"
    # What the program said, for the failures.
    sed 's/^/        | /' <<<"$out"
    failed=$((failed + 1))
  fi
}

skip_row() {
  echo "SKIP  $(printf '%-6s %-14s' "$1" "$2") $3"
  skipped=$((skipped + 1))
}

# check FS HOLDER RUN HELD: the truth after a run, and what the run must have said. HELD is "held"
# while the holder holds the drive, "let go" when nothing should.
check() {
  local fs=$1 holder=$2 run=$3 held=$4 state problems=()
  state=$(truth)
  case $code in
    0 | 3 | 4 | 5) ;;
    *) problems+=("exit $code is an error: $(grep -m1 . <<<"$out")") ;;
  esac
  if [[ $state != claimed && $state != free ]]; then
    problems+=("harness: the exclusive open of $loop failed otherwise ($state)")
  fi
  if says_safe && [[ $state == claimed ]]; then
    problems+=("(a) says safe to remove while the drive is claimed")
  fi
  if [[ $code -eq 0 ]] && ! grep -q '^safe to remove: ' <<<"$out"; then
    problems+=("exits 0 without saying safe to remove")
  elif [[ $code -ne 0 ]] && says_safe; then
    problems+=("says safe to remove, yet exits $code")
  fi
  if [[ $held == held ]]; then
    if [[ $state == free ]]; then
      local alive=no
      [[ -z $holder_pid ]] || ! kill -0 "$holder_pid" 2>/dev/null || alive=yes
      problems+=("harness or program: the holder no longer claims the drive (its process alive: $alive)")
    fi
    if [[ $holder_owner == user ]] && ! grep -qw -e "$holder_pid" -e "$holder_name" <<<"$out"; then
      problems+=("(b) does not name the user's $holder_name (process $holder_pid)")
    fi
  elif ! says_safe; then
    if [[ $state == claimed ]]; then
      problems+=("harness: the drive is still claimed though its holder let go")
    else
      problems+=("(c) does not say safe to remove though nothing claims the drive")
    fi
  fi
  row "$fs" "$holder" "$run" "$state" "${problems[@]}"
}

# mount_as_user FS: the drive mounted by the user through UDisks2. Sets mnt, or mount_error.
mount_as_user() {
  local said type=()
  [[ $1 != ntfs3 ]] || type=(-t ntfs3)
  mnt=""
  if ! said=$(as_user udisksctl mount --no-user-interaction "${type[@]}" -b "$loop" 2>&1); then
    mount_error=$said
    return 1
  fi
  mnt=$(sed -n 's/^Mounted .* at \(.*\)$/\1/p' <<<"$said")
  mnt=${mnt%.}
  if [[ -z $mnt || $(findmnt -n -o SOURCE --mountpoint "$mnt") != "$loop" ]]; then
    mount_error="udisksctl said '$said', yet $loop is not mounted there"
    mnt=""
    return 1
  fi
}

unmount_as_user() {
  [[ -z $(findmnt -n -o TARGET -S "$loop") ]] ||
    as_user udisksctl unmount --no-user-interaction -b "$loop" >/dev/null
}

# wait_ready FILE: until a holder wrote to FILE (hold_files says "ready", the user's shells their
# process id), at most 5 s.
wait_ready() {
  for _ in $(seq 50); do
    [[ -s $1 ]] && return 0
    sleep 0.1
  done
  return 1
}

# user_shell FOLDER SETUP [FILE]: the user's bash, in FOLDER, runs SETUP (which may name FILE as
# "$3"), writes its process id and waits on a FIFO.
user_shell() {
  local folder=$1 setup=$2
  rm -f "$home/pid"
  # Started by path, not through as_user, so that $! is runuser, the bash's parent.
  "$source_dir/scripts/as_user.sh" \
    bash -c 'cd "$0" && '"$setup"' && echo $$ >"$1" && exec 3<>"$2" && read -r -u 3' \
    "$folder" "$home/pid" "$home/block" "${3:-}" &
  local runuser=$!
  pids+=("$runuser:$BASHPID")
  wait_ready "$home/pid" || return 1
  holder_pid=$(cat "$home/pid")
  # The user's bash first, then runuser, which waits for it.
  pids=("$holder_pid:$runuser" "${pids[@]}")
  holder_name=$(cat "/proc/$holder_pid/comm")
}

# Root's hold_files ARGUMENTS..., started in FOLDER.
root_holder() {
  local folder=$1
  shift
  rm -f "$scratch/ready"
  (cd "$folder" && exec "$hold_files" "$@" >"$scratch/ready") &
  holder_pid=$!
  pids+=("$holder_pid:$BASHPID")
  wait_ready "$scratch/ready"
}

# start_holder FS HOLDER: sets holder_owner (user or root) and, for a process, holder_pid and
# holder_name.
start_holder() {
  local fs=$1 files=$mnt/work
  holder_owner=root holder_pid="" holder_name=""
  case $2 in
    none) ;;
    user-shell)
      holder_owner=user
      user_shell "$files" true
      ;;
    user-writer)
      # A writer that ignores SIGTERM, with its folder off the drive.
      holder_owner=user
      user_shell "$home" 'trap "" TERM && exec 4>"$3"' "$files/written-by-user.txt"
      ;;
    root-cwd) root_holder "$files" wait ;;
    root-open) root_holder "$scratch" wait 3>>"$files/open-by-root.txt" ;;
    root-map)
      echo mapped >"$files/mapped-by-root.txt"
      root_holder "$scratch" map "$files/mapped-by-root.txt"
      ;;
    root-namespace)
      # A bind mount in a mount namespace of its own, which UDisks2 and the user never see.
      rm -f "$scratch/ready"
      unshare -m --propagation private \
        bash -c 'mount --bind "$0" "$1" && exec "$2" wait' "$mnt" "$scratch/bind" "$hold_files" \
        >"$scratch/ready" &
      holder_pid=$!
      pids+=("$holder_pid:$BASHPID")
      wait_ready "$scratch/ready"
      ;;
    root-loop)
      truncate -s 4M "$files/inner.img"
      inner_loop=$(losetup -f --show "$files/inner.img")
      ;;
    root-swap)
      swapfile=$files/swapfile swap_mnt=$mnt
      if [[ $fs == btrfs ]]; then
        btrfs filesystem mkswapfile --size 8m "$swapfile" >/dev/null
      else
        dd if=/dev/zero of="$swapfile" bs=1M count=8 status=none
        chmod 0600 "$swapfile"
        mkswap -q "$swapfile"
      fi
      swapon "$swapfile"
      ;;
    root-exclusive)
      # Of the unmounted disk, as a partitioner or fsck does.
      unmount_as_user
      root_holder "$scratch" exclusive "$loop"
      ;;
  esac
}

# swap_off: root's swap file on the drive off. Once a forced unmount took the drive's folder away
# the file system lives on, held by the swap, and a mount of the device of its own reaches it.
swap_off() {
  [[ -n $swapfile ]] || return 0
  if [[ -e $swapfile ]]; then
    swapoff "$swapfile" || return 1
  else
    mkdir -p "$scratch/reach"
    mount "$loop" "$scratch/reach" || return 1
    local off=0
    swapoff "$scratch/reach/${swapfile#"$swap_mnt"/}" || off=$?
    # The kernel lets go of the swap file a moment after swapoff returns.
    for _ in $(seq 20); do umount "$scratch/reach" 2>/dev/null && break; sleep 0.1; done
    if mountpoint -q "$scratch/reach"; then umount "$scratch/reach"; return 1; fi
    ((off == 0)) || return 1
  fi
  swapfile=""
}

# release_holder HOLDER: the holder lets go.
release_holder() {
  case $1 in
    none) ;;
    root-loop)
      # udev may still be looking at the new device for a moment.
      for _ in $(seq 20); do
        if losetup -d "$inner_loop"; then
          inner_loop=""
          return 0
        fi
        sleep 0.1
      done
      return 1
      ;;
    root-swap) swap_off ;;
    *) stop_processes ;;
  esac
}

# The holders, each started with the drive mounted by the user (root-exclusive unmounts it).
holders=(none user-shell user-writer root-cwd root-open root-map root-namespace root-loop
         root-swap root-exclusive)

# table FS: every holder on a drive of that file system.
table() {
  local fs=$1 make=$1 size=64M
  case $fs in
    ntfs3) make=ntfs ;;
    btrfs) size=160M ;;
    xfs) size=320M ;; # mkfs.xfs makes nothing smaller than 300 MB
  esac
  local dir=$scratch/$fs
  mkdir "$dir"
  if ! attach_loop_drive "$dir" "$make" "tw-$fs" "$size"; then
    echo "FAIL  $fs: harness: could not make the drive"
    failed=$((failed + 1))
    return
  fi
  if ! mount_as_user "$fs"; then
    echo "FAIL  $fs: harness: $user could not mount it: $mount_error"
    failed=$((failed + 1))
    return
  fi
  # A folder the user may write in: on file systems with owners the root folder is root's.
  as_user mkdir -p "$mnt/work" 2>/dev/null || install -d -o "$user" -g "$(id -g "$user")" "$mnt/work"
  if ! as_user test -w "$mnt/work"; then
    echo "FAIL  $fs: harness: $user cannot write in $mnt/work"
    failed=$((failed + 1))
    return
  fi

  local holder
  for holder in "${holders[@]}"; do
    if [[ $holder == root-swap && $fs == ntfs ]]; then
      skip_row "$fs" "$holder" "ntfs-3g is a FUSE file system: the kernel swaps to no file on it"
      continue
    fi
    # Still mounted when a run left it so, else mounted again.
    local at
    at=$(findmnt -n -o TARGET -S "$loop" | head -1 || true)
    if [[ -n $at ]]; then
      mnt=$at
    elif ! mount_as_user "$fs"; then
      echo "FAIL  $fs $holder: harness: $user could not mount the drive again: $mount_error"
      failed=$((failed + 1))
      continue
    fi
    local started=yes
    start_holder "$fs" "$holder" >"$scratch/start.log" 2>&1 || started=no
    if [[ $started == no ]]; then
      echo "FAIL  $fs $holder: harness: the holder did not start: $(tr '\n' ' ' <"$scratch/start.log")"
      failed=$((failed + 1))
      release_holder "$holder" 2>/dev/null || true
      continue
    fi
    local held=held
    [[ $holder != none ]] || held="let go"
    run_tarnwick --detach "$uuid"
    check "$fs" "$holder" detach "$held"
    run_tarnwick --detach --force "$uuid"
    check "$fs" "$holder" "detach --force" "$held"
    run_tarnwick --detach "$uuid"
    check "$fs" "$holder" "detach again" "$held"
    [[ $holder != none ]] || continue

    # Let go: a run started within 2 s must say safe; it is tried again until then.
    if ! release_holder "$holder" >"$scratch/release.log" 2>&1; then
      echo "FAIL  $fs $holder: harness: could not let go: $(tr '\n' ' ' <"$scratch/release.log")"
      failed=$((failed + 1))
      continue
    fi
    local released tries=0
    released=$(date +%s%N)
    while :; do
      tries=$((tries + 1))
      run_tarnwick --detach "$uuid"
      if says_safe || (($(date +%s%N) - released + 200000000 > 2000000000)); then break; fi
      sleep 0.2
    done
    check "$fs" "$holder" "let go: $tries run$( ((tries == 1)) || echo s)" "let go"
  done
  unmount_as_user 2>/dev/null || true
}

# window_start: the window's controller as the user, on the drive, fed lines through a FIFO. Its
# lines go to window_log.
window_start() {
  windows=$((windows + 1))
  window_log=$scratch/window.$windows.log
  local fifo=$scratch/window.$windows.in
  mkfifo "$fifo"
  "$source_dir/scripts/as_user.sh" XDG_CONFIG_HOME="$home/config" OLLAMA_MODELS="$home/models" \
    "$drive_window" "$uuid" <"$fifo" >"$window_log" 2>&1 &
  window_pid=$!
  exec {window_in}>"$fifo"
}
window_say() { echo "$1" >&"$window_in"; }
window_stop() {
  window_say quit 2>/dev/null || true
  exec {window_in}>&-
  wait "$window_pid" 2>/dev/null || true
}
# window_wait PATTERN SECONDS: until the window printed a line matching PATTERN.
window_wait() {
  local deadline=$((SECONDS + $2))
  while ((SECONDS <= deadline)); do
    grep -qE "$1" "$window_log" && return 0
    sleep 0.1
  done
  return 1
}
window_row() {
  code=- out=$(cat "$window_log")
  row "$1" user-writer "$2" "$(truth)" "${@:3}"
}

# window_rows FS: the window's Detach, Force, a restart, the writer's end and a clean detach.
window_rows() {
  local fs=$1 problems=() notices
  at=$(findmnt -n -o TARGET -S "$loop" | head -1 || true)
  if [[ -n $at ]]; then mnt=$at; elif ! mount_as_user "$fs"; then
    echo "FAIL  $fs window: harness: $user could not mount the drive: $mount_error"
    failed=$((failed + 1))
    return
  fi
  start_holder "$fs" user-writer >/dev/null 2>&1 || {
    echo "FAIL  $fs window: harness: the writer did not start"
    failed=$((failed + 1))
    return
  }
  window_start
  window_wait "^state $(text state.mounted)" 10 || problems+=("the window never saw the drive mounted")
  window_say detach
  window_wait '^phase blocked' 10 || problems+=("Detach did not end blocked by the writer")
  window_row "$fs" "window Detach" "${problems[@]}"
  problems=()
  window_say force
  window_wait "^state $(text state.held)" 15 || problems+=("Force did not leave it in use")
  grep -q '^notify' "$window_log" && problems+=("(a) notified safe while the writer holds it")
  window_row "$fs" "window Force" "${problems[@]}"

  # Started again: the same answer from the system, with no memory of the force.
  local first=$window_log first_in=$window_in first_pid=$window_pid
  problems=()
  window_start
  window_wait '^state ' 10 || problems+=("the restarted window said nothing")
  grep -m1 '^state ' "$window_log" | grep -qF "$(text state.held)" ||
    problems+=("(a) the restarted window says '$(grep -m1 '^state ' "$window_log")'")
  window_wait '^rows [1-9]' 5 || problems+=("(b) the restarted window lists nothing holding it")
  window_row "$fs" "window restarted" "${problems[@]}"
  window_stop
  window_log=$first window_in=$first_in window_pid=$first_pid

  # The writer ends: the running window says safe within 2 s, once.
  problems=()
  stop_processes
  window_wait '^notify' 2 || problems+=("(c) no safe notice within 2 s of the writer's end")
  window_wait "^state $(text state.unmounted)" 1 || problems+=("the window is not back to unmounted")
  sleep 1
  notices=$(grep -c '^notify' "$window_log" || true)
  ((notices <= 1)) || problems+=("notified $notices times")
  window_row "$fs" "window let go" "${problems[@]}"

  # Mounted again, and a plain Detach with nothing holding: safe again.
  problems=()
  window_say reattach
  window_wait '^status Mounted\.$' 15 || problems+=("Mount again did not mount it")
  window_say detach
  for _ in $(seq 150); do
    (($(grep -c '^notify' "$window_log") >= 2)) && break
    sleep 0.1
  done
  (($(grep -c '^notify' "$window_log") == 2)) || problems+=("a clean Detach after it did not say safe")
  window_row "$fs" "window again" "${problems[@]}"
  window_stop
}
windows=0

# Ahead of the table, the harness shows that the user is the ordinary user it should be.
harness_check() {
  local dir=$scratch/check said
  mkdir "$dir"
  attach_loop_drive "$dir" ext4 tw-check 32M || return 1
  if id -nG "$user" | tr ' ' '\n' | grep -qx disk; then
    echo "harness: $user is in group disk"
    return 1
  fi
  said=$(as_user /usr/bin/python3 -c '
import errno, os, sys
try:
    os.open(sys.argv[1], os.O_RDONLY)
    print("opened")
except OSError as e:
    print(errno.errorcode.get(e.errno, e.errno))' "$loop")
  [[ $said == EACCES ]] || { echo "harness: $user opening $loop: $said, not EACCES"; return 1; }
  echo "harness: $user cannot open $loop (EACCES)"

  udisksctl mount --no-user-interaction -b "$loop" >/dev/null || return 1
  if said=$(as_user udisksctl unmount --no-user-interaction -b "$loop" 2>&1); then
    echo "harness: $user unmounted root's mount of $loop"
    return 1
  fi
  udisksctl unmount --no-user-interaction -b "$loop" >/dev/null || return 1
  grep -q NotAuthorized <<<"$said" || { echo "harness: unmounting root's mount: $said"; return 1; }
  echo "harness: polkit refuses $user the unmount of root's mount of $loop"

  mount_as_user ext4 || { echo "harness: $user could not mount $loop: $mount_error"; return 1; }
  [[ $mnt == /media/$user/* ]] || { echo "harness: $user's mount is at $mnt"; return 1; }
  echo "harness: polkit lets $user mount $loop, at $mnt"
  unmount_as_user
}

if ! harness_check; then
  echo "FAIL: the test user is not the ordinary desktop user the table needs"
  exit 1
fi

# ext4, btrfs, NTFS through ntfs-3g and xfs always; the others where the kernel has them.
# group FS...: the tables of these file systems one after the other, then the counts.
group() {
  local fs kernel reason
  for fs in "$@"; do
    kernel=$fs
    [[ $fs != ntfs ]] || kernel=fuseblk
    if command -v modprobe >/dev/null; then modprobe -q "$kernel" 2>/dev/null || true; fi
    if ! grep -qw "$kernel" /proc/filesystems; then
      reason="the kernel has no $kernel file system (not in /proc/filesystems)"
      case $fs in
        vfat | exfat | ntfs3) skip_row "$fs" "-" "$reason" ;;
        *) skip_row "$fs" "-" "$reason"; [[ -z ${CI:-} ]] || failed=$((failed + 1)) ;;
      esac
      continue
    fi
    table "$fs"
    if [[ -n $drive_window ]] && [[ $fs == ext4 || $fs == btrfs || $fs == ntfs ]]; then window_rows "$fs"; fi
  done
  echo "counts $passed $failed $skipped"
}

# ext4, btrfs, NTFS through ntfs-3g and xfs always; the others where the kernel has them. Two
# groups side by side, each with its own scratch, user files and drives: a run mostly waits for
# the drive, so the second group costs little, and the whole table takes half as long.
outputs=()
for fs_list in "ext4 xfs vfat ntfs3" "btrfs ntfs exfat"; do
  out_file=$scratch/group.${#groups[@]}.out
  # shellcheck disable=SC2086 # the list is the group's file systems
  (
    use_scratch "$scratch/group.${#groups[@]}"
    passed=0 failed=0 skipped=0 pids=() groups=()
    trap cleanup EXIT
    group $fs_list
  ) >"$out_file" 2>&1 &
  groups+=($!)
  outputs+=("$out_file")
done
group_failed=0
for pid in "${groups[@]}"; do wait "$pid" || group_failed=1; done
groups=()
for out_file in "${outputs[@]}"; do
  grep -v '^counts ' "$out_file" || true
  read -r _ p f s < <(grep '^counts ' "$out_file" || echo "counts 0 1 0")
  passed=$((passed + p)) failed=$((failed + f)) skipped=$((skipped + s))
done
((group_failed == 0)) || failed=$((failed + 1))

echo "$passed passed, $failed failed, $skipped skipped"
((failed == 0))
