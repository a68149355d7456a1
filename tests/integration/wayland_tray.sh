#!/usr/bin/env bash
# The program in a real Wayland session, run by the ordinary desktop user as a tester would:
# sway headless with waybar, whose tray module is the StatusNotifier watcher and host (it draws
# the item's dbusmenu with libdbusmenu), on a session bus and runtime folder of the test's own.
# Checks over the bus that waybar keeps the item and reads its menu, where sway puts the window
# (an ordinary window the compositor places), that the window opens by itself when the panel
# goes, and that the item is registered again when the panel comes back.
# Usage: wayland_tray.sh TARNWICK (root, and the test user of scripts/services.sh)
set -euo pipefail
tarnwick=$1
scripts=$(cd "$(dirname "$0")/../../scripts" && pwd)
source "$scripts/lib.sh"
user=$tarnwick_test_user

skip() {
  echo "SKIP: $*"
  exit 77
}
fail() {
  echo "FAIL: $*"
  exit 1
}
[[ $(id -u) -eq 0 ]] || skip "runs the program as the desktop test user: needs root"
# sway will not run as root, so the session is the test user's.
id -u "$user" >/dev/null 2>&1 || skip "there is no user $user; scripts/services.sh makes it"
for tool in sway swaymsg waybar busctl dbus-monitor python3; do
  if ! command -v "$tool" >/dev/null; then
    [[ -n ${CI:-} ]] && fail "$tool is missing; ./test installs it (scripts/deps.sh test)"
    skip "$tool is not installed; ./test installs it (scripts/deps.sh test)"
  fi
done
if ! compgen -G "/usr/lib/*/qt6/plugins/platforms/libqwayland-*.so" >/dev/null; then
  [[ -n ${CI:-} ]] && fail "Qt's Wayland plugin is missing; ./test installs qt6-wayland"
  skip "Qt's Wayland plugin is not installed (qt6-wayland); ./test installs it"
fi

dir=$(mktemp -d /tmp/tarnwick-wayland.XXXXXX)
chmod 755 "$dir"
mkdir -p "$dir/runtime" "$dir/home" "$dir/config"
chmod 700 "$dir/runtime"
chown -R "$user:" "$dir"
cleanup() {
  for pidfile in "$dir"/*.pid; do
    [[ -s $pidfile ]] && kill "$(cat "$pidfile")" 2>/dev/null || true
  done
  sleep 0.3
  rm -rf "$dir"
}
trap cleanup EXIT

# A bus of the test's own that starts nothing by itself (no service folders): only what the
# test starts is on it.
cat >"$dir/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$dir/runtime</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
echo "output HEADLESS-1 resolution 1280x800" >"$dir/sway.conf"
echo '{"layer": "top", "position": "top", "height": 26, "modules-right": ["tray"]}' >"$dir/waybar.json"
chown "$user:" "$dir"/*.conf "$dir/waybar.json"

session_env=(XDG_RUNTIME_DIR="$dir/runtime" HOME="$dir/home" XDG_CONFIG_HOME="$dir/config")
# Runs a command as the user in the session's environment (VAR=VALUE arguments add to it).
as_user() { "$scripts/as_user.sh" "${session_env[@]}" "$@"; }
# start NAME [VAR=VALUE...] COMMAND...: in the background, its pid in NAME.pid (written by the
# user's shell just before it becomes the program) and its output in NAME.log.
start() {
  local name=$1
  shift
  rm -f "$dir/$name.pid"
  as_user sh -c 'echo $$ >"$1"; log=$2; shift 2; exec env "$@" >"$log" 2>&1' sh \
    "$dir/$name.pid" "$dir/$name.log" "$@" >/dev/null 2>&1 &
  disown # ended by its pid, without a word from this shell
  wait_for 50 test -s "$dir/$name.pid" || fail "$name did not start"
}
stop() {
  kill "$(cat "$dir/$1.pid")"
  local pid
  pid=$(cat "$dir/$1.pid")
  ended() { ! kill -0 "$pid"; }
  wait_for 50 ended || fail "$1 did not end"
  rm -f "$dir/$1.pid"
}
# wait_for TENTHS COMMAND...: polls the command every tenth of a second, at most TENTHS times.
wait_for() {
  local tries=$1
  shift
  for ((i = 0; i < tries; i++)); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}

start bus dbus-daemon --config-file="$dir/bus.conf" --nofork --print-address=1
wait_for 50 test -s "$dir/bus.log" || fail "the session bus did not start"
bus=$(head -1 "$dir/bus.log")
[[ $bus == unix:* ]] || fail "the session bus said: $bus"
session_env+=(DBUS_SESSION_BUS_ADDRESS="$bus")

start sway WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
  sway -c "$dir/sway.conf"
wait_for 100 test -S "$dir/runtime/wayland-1" || fail "sway did not start: $(cat "$dir/sway.log")"
export SWAYSOCK
ipc() { compgen -G "$dir/runtime/sway-ipc.*.sock"; }
wait_for 50 ipc || fail "sway has no IPC socket"
SWAYSOCK=$(ls "$dir"/runtime/sway-ipc.*.sock)
session_env+=(WAYLAND_DISPLAY=wayland-1)

call() { as_user busctl --address="$bus" "$@"; }
watcher_says() {
  call get-property org.kde.StatusNotifierWatcher /StatusNotifierWatcher \
    org.kde.StatusNotifierWatcher "$1"
}
hosted() { watcher_says IsStatusNotifierHostRegistered | grep -qx 'b true'; }
start_panel() {
  start waybar waybar -c "$dir/waybar.json"
  wait_for 100 hosted || fail "waybar's tray is not on the bus: $(cat "$dir/waybar.log")"
}

# What the panel asks of the menu, from the start.
start monitor dbus-monitor --address "$bus" "interface='com.canonical.dbusmenu'"
start_panel
start tarnwick QT_QPA_PLATFORM=wayland "$tarnwick"
service=org.kde.StatusNotifierItem-$(cat "$dir/tarnwick.pid")-1
listed() { watcher_says RegisteredStatusNotifierItems | grep -q "\"$service/StatusNotifierItem\""; }
wait_for 100 listed || fail "waybar does not list the item: $(watcher_says RegisteredStatusNotifierItems)"
panel=$(call call org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus GetNameOwner s \
  org.kde.StatusNotifierWatcher | cut -d'"' -f2)
read_by_panel() { grep -q "sender=$panel .*path=/MenuBar; interface=com.canonical.dbusmenu; member=GetLayout" "$dir/monitor.log"; }
wait_for 100 read_by_panel || fail "waybar did not read the menu"
echo "waybar ($panel) lists $service and read its menu"

# The menu as a host reads it: the state first, not clickable, then the actions.
labels=$(call --json=short call "$service" /MenuBar com.canonical.dbusmenu GetLayout iias 0 -- -1 0 |
  python3 -c '
import json, sys
revision, (root, props, children) = json.load(sys.stdin)["data"]
assert props["children-display"]["data"] == "submenu", props
for child in children:
    id, p, _ = child["data"]
    if p.get("type", {}).get("data") == "separator":
        print("---")
    else:
        print(p["label"]["data"] + ("" if p.get("enabled", {}).get("data", True) else " (off)"))
')
echo "the menu: $(echo "$labels" | paste -sd '|')"
[[ $(echo "$labels" | head -1) == *" (off)" ]] || fail "the state line is clickable"
echo "$labels" | grep -qx "Open Tarnwick" || fail "no Open Tarnwick in the menu"
echo "$labels" | grep -qx "Quit Tarnwick" || fail "no Quit Tarnwick in the menu"

tree() { swaymsg -t get_tree; }
# The window's place in sway's tree, or nothing while it is not mapped.
window() {
  tree | python3 -c '
import json, sys
def walk(node, floating=False):
    if node.get("app_id") == "io.tarnwick.Tarnwick":
        r = node["rect"]
        print(node["shell"], node["type"], node["border"], r["x"], r["y"], r["width"], r["height"])
    for child in node.get("nodes", []):
        walk(child)
    for child in node.get("floating_nodes", []):
        walk(child, True)
walk(json.load(sys.stdin))
'
}
shown() { [[ -n $(window) ]]; }
# Kept by the panel, the program shows nothing until the icon is clicked: still so once it has
# looked, a moment after registering, whether the panel kept it.
sleep 6
shown && fail "the window opened by itself with a tray: $(window)"
listed || fail "the item was dropped"

# A click on the icon, as waybar sends it (a point within the icon, not the screen's).
call call "$service" /StatusNotifierItem org.kde.StatusNotifierItem Activate ii 10 10
wait_for 100 shown || fail "the window did not open on a click"
read -r shell type border x y width height <<<"$(window)"
echo "the window opened as $type ($shell, border $border) at $x,$y, ${width}x$height on a 1280x800 output"
[[ $shell == xdg_shell ]] || fail "not an xdg_shell window"
# An ordinary window with its title bar: no frameless popup that sway would draw bare.
[[ $border != none ]] || fail "the window has no decoration"
((x >= 0 && y >= 0 && x + width <= 1280 && y + height <= 800)) || fail "the window is off the output"

# A second click hides it; the panel going away brings it back by itself.
call call "$service" /StatusNotifierItem org.kde.StatusNotifierItem Activate ii 10 10
hidden() { ! shown; }
wait_for 100 hidden || fail "a second click did not hide the window"
stop waybar
wait_for 100 shown || fail "the window did not open when the panel went"
echo "with the panel gone the window opened: $(window)"
# The panel again: the item is registered anew, and the panel reads its menu once more.
reads=$(grep -c "member=GetLayout" "$dir/monitor.log")
start_panel
wait_for 100 listed || fail "the item was not registered again"
panel=$(call call org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus GetNameOwner s \
  org.kde.StatusNotifierWatcher | cut -d'"' -f2)
wait_for 100 read_by_panel || fail "the new panel did not read the menu"
(($(grep -c "member=GetLayout" "$dir/monitor.log") > reads)) || fail "the menu was not read again"
echo "the panel started again: $service is listed and its menu read by $panel"
echo "PASS"
