#!/usr/bin/env bash
# Starts what the integration tests need, once: the system D-Bus, systemd-udevd with a rule that
# lets test loop devices count as external drives, polkitd, and udisksd, which asks polkitd what
# a caller other than root may do. Makes the desktop test user: an ordinary user, outside group
# disk, to whom polkit gives the UDisks2 rights of an active local session. Safe to run again.
# Not root: says so and leaves the integration tests to skip themselves.
set -uo pipefail
source "$(dirname "$0")/lib.sh"

if [[ $(id -u) -ne 0 ]]; then
  echo "services: not root, so no system D-Bus, udevd, polkitd or udisksd is started and no test user made; the integration tests will be skipped."
  exit 0
fi

fail() {
  echo "services: $*" >&2
  exit 1
}

# The process that owns a name on the system bus, or nothing.
bus_pid() {
  dbus-send --system --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.GetConnectionUnixProcessID "string:$1" 2>/dev/null | awk '/uint32/ {print $2}'
}

# When a process started, in clock ticks since boot (the 22nd field of /proc/PID/stat, counted
# after the parenthesised name, which may hold spaces).
start_time() {
  sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | awk '{print $20}'
}

# What this run starts or makes, for the line at the end.
started=()

# System bus.
if ! dbus-send --system --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.GetId >/dev/null 2>&1; then
  mkdir -p /run/dbus
  rm -f /run/dbus/pid /run/dbus/system_bus_socket
  dbus-daemon --system --fork || fail "could not start the system D-Bus (dbus-daemon --system)"
  started+=("the system D-Bus")
fi

# udev, with the test rule: loop devices are not system devices and are not mounted by themselves.
rule=/etc/udev/rules.d/99-tarnwick-test-loops.rules
want='SUBSYSTEM=="block", KERNEL=="loop*", ENV{UDISKS_SYSTEM}="0", ENV{UDISKS_AUTO}="0"'
if [[ "$(cat "$rule" 2>/dev/null)" != "$want" ]]; then
  mkdir -p /etc/udev/rules.d
  echo "$want" >"$rule"
fi
if ! udevadm control --ping >/dev/null 2>&1; then
  /lib/systemd/systemd-udevd --daemon >/dev/null 2>&1 || fail "could not start systemd-udevd"
  started+=(udevd)
  for _ in $(seq 50); do udevadm control --ping >/dev/null 2>&1 && break; sleep 0.1; done
fi
udevadm control --reload
udevadm trigger --action=change --subsystem-match=block
udevadm settle -t 20

# polkitd. Without it udisksd lets root do everything and everyone else nothing.
polkit_problem=""
if ! bus_has org.freedesktop.PolicyKit1; then
  if [[ ! -x /usr/lib/polkit-1/polkitd ]]; then
    polkit_problem="polkitd is not installed (package polkitd; scripts/deps.sh test installs it)"
  else
    /usr/lib/polkit-1/polkitd --no-debug >/tmp/tarnwick-polkitd.log 2>&1 &
    for _ in $(seq 100); do bus_has org.freedesktop.PolicyKit1 && break; sleep 0.1; done
    if bus_has org.freedesktop.PolicyKit1; then
      started+=(polkitd)
    else
      polkit_problem="polkitd did not appear on the system bus (see /tmp/tarnwick-polkitd.log)"
    fi
  fi
fi
if [[ -n $polkit_problem ]]; then
  echo "services: $polkit_problem; the tests that run the program as an ordinary user will skip" >&2
fi

# The desktop test user: no password, not in group disk, a home and a runtime folder of its own.
user=$tarnwick_test_user
if ! id -u "$user" >/dev/null 2>&1; then
  useradd --create-home --home-dir "/home/$user" --shell /bin/bash --user-group \
    --comment "Tarnwick test desktop user" "$user" || fail "could not add the user $user"
  started+=("user $user")
fi
if id -nG "$user" | tr ' ' '\n' | grep -qx disk; then
  fail "the test user $user is in group disk, so it could open drives directly; remove it from the group"
fi
uid=$(id -u "$user")
install -d -m 0700 -o "$user" -g "$(id -g "$user")" "/run/user/$uid"

# Its polkit rule, made from the UDisks2 policy installed here. polkitd rereads changed rules.
rules=/etc/polkit-1/rules.d/60-tarnwick-test-user.rules
policy=/usr/share/polkit-1/actions/org.freedesktop.UDisks2.policy
if [[ -f $policy ]]; then
  new_rules=$("$(dirname "$0")/udisks_user_rules.py" "$user" "$policy") ||
    fail "could not make the polkit rule for $user from $policy"
  if [[ "$(cat "$rules" 2>/dev/null)" != "$new_rules" ]]; then
    mkdir -p "$(dirname "$rules")"
    echo "$new_rules" >"$rules"
    chmod 0644 "$rules"
    started+=("the polkit rule $rules")
  fi
else
  echo "services: $policy is missing, so $user gets no UDisks2 rights" >&2
fi

# udisksd, after polkitd: one that started before polkitd never asks it, so it starts again.
udisks_pid=$(bus_pid org.freedesktop.UDisks2)
polkit_pid=$(bus_pid org.freedesktop.PolicyKit1)
if [[ -n $udisks_pid && -n $polkit_pid ]] &&
   (($(start_time "$udisks_pid") < $(start_time "$polkit_pid"))); then
  kill "$udisks_pid"
  for _ in $(seq 100); do bus_has org.freedesktop.UDisks2 || break; sleep 0.1; done
  bus_has org.freedesktop.UDisks2 && fail "udisksd (process $udisks_pid) did not end, so it cannot start again after polkitd"
  restarted=" (again, as it had started before polkitd)"
fi
if ! bus_has org.freedesktop.UDisks2; then
  /usr/libexec/udisks2/udisksd >/tmp/tarnwick-udisksd.log 2>&1 &
  for _ in $(seq 100); do bus_has org.freedesktop.UDisks2 && break; sleep 0.1; done
  bus_has org.freedesktop.UDisks2 || fail "udisksd did not appear on the system bus (see /tmp/tarnwick-udisksd.log)"
  started+=("udisksd${restarted:-}")
fi
running="system D-Bus, udevd, $([[ -z $polkit_problem ]] && echo "polkitd, ")udisksd"
now=nothing
((${#started[@]} == 0)) || now=$(printf '%s, ' "${started[@]}")
echo "services: $running are running (started now: ${now%, }); desktop test user $user (uid $uid)"
[[ -z $polkit_problem ]] || echo "services: no polkitd: $polkit_problem"
