#!/bin/sh
# Run inside the fresh root once the package is installed, by fresh_root.sh: tries Tarnwick as
# a newcomer would, an ordinary user with an empty home. Usage: in_fresh_root.sh VERSION
set -eu
fail() {
  echo "FAIL: $*"
  exit 1
}
version=$1
entry=/usr/share/applications/io.tarnwick.Tarnwick.desktop
home=/home/newcomer
mkdir -p "$home" /tmp/out
chown 4242:4242 "$home"
as_user() {
  setpriv --reuid=4242 --regid=4242 --clear-groups \
    env -i HOME="$home" PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 "$@"
}

[ -f "$entry" ] || fail "the package installs no $entry"
# The installed icons are found by name only through the theme's index.
[ -f /usr/share/icons/hicolor/index.theme ] || fail "the package brings no hicolor theme index"
program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
found=$(as_user sh -c 'command -v "$1"' sh "$program") || fail "the menu's program '$program' is not in PATH"
[ "$found" = /usr/bin/tarnwick ] || fail "the menu's program is $found, not /usr/bin/tarnwick"
echo "menu entry starts: $program -> $found"

out=$(as_user "$program" --version) || fail "$program --version exits with $?"
[ "$out" = "tarnwick $version" ] || fail "--version prints '$out'"
echo "--version: $out"

# No drive and no UDisks2 in here: the plan says so, and nothing fails.
out=$(as_user "$program" --plan) || fail "$program --plan exits with $?"
[ "$out" = "no volume" ] || fail "--plan prints '$out'"
echo "--plan: $out"

out=$(as_user "$program" --login-item on) || fail "--login-item on exits with $?"
[ "$out" = "login item: on" ] || fail "--login-item on prints '$out'"
autostart=$home/.config/autostart/io.tarnwick.Tarnwick.desktop
[ -f "$autostart" ] || fail "no autostart entry at $autostart"
grep -qx 'Exec=/usr/bin/tarnwick' "$autostart" || fail "the autostart entry starts $(grep '^Exec=' "$autostart")"
grep -qx 'TryExec=/usr/bin/tarnwick' "$autostart" || fail "the autostart entry's TryExec is $(grep '^TryExec=' "$autostart")"
echo "--login-item on: $(grep '^Exec=' "$autostart") in $autostart"
cp "$autostart" /tmp/out/autostart.desktop
out=$(as_user "$program" --login-item off) || fail "--login-item off exits with $?"
[ "$out" = "login item: off" ] && [ ! -e "$autostart" ] || fail "--login-item off leaves '$out' and the entry"

# The window, drawn off screen: the widgets, the SVG plugins and the pictures are all there.
out=$(as_user env QT_QPA_PLATFORM=offscreen "$program" --snapshot "$home/window.png" 2>&1) ||
  fail "--snapshot exits with $?: $out"
[ "$(head -c 4 "$home/window.png" | od -An -c | tr -d ' ')" = '211PNG' ] || fail "--snapshot wrote no PNG picture"
echo "--snapshot: $(wc -c <"$home/window.png") bytes of PNG"
cp "$home/window.png" /tmp/out/window.png
