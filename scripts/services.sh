#!/usr/bin/env bash
# Starts what the integration tests need, once: the system D-Bus, systemd-udevd with a rule that
# lets test loop devices count as external drives, and udisksd. Safe to run again.
# Not root: says so and leaves the integration tests to skip themselves.
set -uo pipefail

if [[ $(id -u) -ne 0 ]]; then
  echo "services: not root, so no system D-Bus, udevd or udisksd is started; the integration tests will be skipped."
  exit 0
fi

fail() {
  echo "services: $*" >&2
  exit 1
}

bus_has() {
  dbus-send --system --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q 'boolean true'
}

# System bus.
if ! dbus-send --system --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.GetId >/dev/null 2>&1; then
  mkdir -p /run/dbus
  rm -f /run/dbus/pid /run/dbus/system_bus_socket
  dbus-daemon --system --fork || fail "could not start the system D-Bus (dbus-daemon --system)"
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
  for _ in $(seq 50); do udevadm control --ping >/dev/null 2>&1 && break; sleep 0.1; done
fi
udevadm control --reload
udevadm trigger --action=change --subsystem-match=block
udevadm settle -t 20

# udisksd.
if ! bus_has org.freedesktop.UDisks2; then
  /usr/libexec/udisks2/udisksd >/tmp/tarnwick-udisksd.log 2>&1 &
  for _ in $(seq 100); do bus_has org.freedesktop.UDisks2 && break; sleep 0.1; done
  bus_has org.freedesktop.UDisks2 || fail "udisksd did not appear on the system bus (see /tmp/tarnwick-udisksd.log)"
fi
echo "services: system D-Bus, udevd and udisksd are running"
