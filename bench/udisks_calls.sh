#!/usr/bin/env bash
# What the program asks the disk service: the UDisks2 calls of the running tray program over a
# window of idle seconds (the 5-second refresh against a mounted loop drive), then those of one
# headless detach of that drive. Counted with dbus-monitor on the system bus, by the program's
# own connections only (it may open more than one), so other users of the service do not count. The program runs as the
# desktop test user (scripts/services.sh makes it), as a desktop runs it. Needs root.
# Usage: bench/udisks_calls.sh TARNWICK [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
[[ $# -ge 1 ]] || { echo "usage: $0 TARNWICK [seconds]" >&2; exit 2; }
tarnwick=$(realpath "$1")
seconds=${2:-30}
require_desktop_user "loop drives and dbus-monitor on the system bus need root"
user=$tarnwick_test_user

work=$(mktemp -d /tmp/tw-udisks-calls.XXXXXX)
chmod 0755 "$work"
home=$work/user
install -d -m 0700 -o "$user" -g "$(id -g "$user")" "$home" "$home/config" "$home/models"
monitor="" runner="" loop=""
cleanup() {
  [[ -n $runner ]] && kill "$runner" 2>/dev/null || true
  [[ -n $monitor ]] && kill "$monitor" 2>/dev/null || true
  wait 2>/dev/null || true
  drop_loop_drive
  rm -rf "$work"
}
trap cleanup EXIT

attach_loop_drive "$work" ext4 tw-udcalls 64M
scripts/as_user.sh udisksctl mount --no-user-interaction -b "$loop" >/dev/null
XDG_CONFIG_HOME=$home/config choose_drive "$uuid"
chown -R "$user:$(id -g "$user")" "$home/config"

dbus-monitor --system "type='method_call',destination='org.freedesktop.UDisks2'" >"$work/calls" 2>/dev/null &
monitor=$!
sleep 0.5

# start_program ARGUMENTS...: the program as the user; sets runner (runuser's process id).
start_program() {
  scripts/as_user.sh XDG_CONFIG_HOME="$home/config" OLLAMA_MODELS="$home/models" \
    QT_QPA_PLATFORM=offscreen "$tarnwick" "$@" >"$work/out" 2>&1 &
  runner=$!
}
# note_connections: while the program runuser started runs, adds the unique bus names of its
# connections to $work/names, one a line.
note_connections() {
  local child
  : >"$work/names"
  while kill -0 "$runner" 2>/dev/null; do
    child=$(pgrep -P "$runner" | head -1 || true)
    if [[ -n $child ]]; then
      busctl --system list --unique --no-legend 2>/dev/null |
        awk -v p="$child" '$2 == p { print $1 }' >>"$work/names"
      sort -u -o "$work/names" "$work/names"
    fi
    sleep 0.02
  done
}
# calls_of FROM: the calls the program's connections made after line FROM of the log, by
# interface and method.
calls_of() {
  tail -n +"$(($1 + 1))" "$work/calls" | { grep -F -f <(sed 's/.*/sender=& /' "$work/names") || true; } |
    sed -n 's/.*interface=\([^;]*\); member=\(.*\)$/\1.\2/p' | sort | uniq -c | sort -rn
}
# total_of FROM: how many calls the program made after line FROM, and how many were
# GetManagedObjects.
total_of() {
  local calls
  calls=$(calls_of "$1")
  awk '{ all += $1 } /GetManagedObjects/ { gmo += $1 } END { printf "%d calls, %d GetManagedObjects", all, gmo }' <<<"$calls"
}

start_program
note_connections &
watcher=$!
sleep 8 # start-up and the first refreshes are not idle
from=$(wc -l <"$work/calls")
sleep "$seconds"
echo "tray, $seconds s idle ($((seconds / 5)) ticks of the 5-second refresh): $(total_of "$from")"
calls_of "$from" | sed 's/^/    /'
echo "tray, start-up and idle: $(total_of 0)"
kill "$runner" 2>/dev/null || true
wait "$runner" 2>/dev/null || true
wait "$watcher" 2>/dev/null || true
runner=""

from=$(wc -l <"$work/calls")
start_program --detach "$uuid"
note_connections &
watcher=$!
wait "$runner" || true
wait "$watcher" 2>/dev/null || true
runner=""
sleep 0.5
echo "headless detach ($(tail -1 "$work/out")): $(total_of "$from")"
calls_of "$from" | sed 's/^/    /'
