#!/usr/bin/env bash
# Screenshots of the real program's window in each state, under Xvfb, into docs/.
# Needs root (a loop drive through UDisks2); installs Xvfb, xdotool, ImageMagick and Qt's GTK
# platform theme if missing.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs}
mkdir -p "$out"
source scripts/lib.sh
ensure_packages xvfb xdotool imagemagick qt6-gtk-platformtheme
# TARNWICK_BIN: a program built already (say build-dev/tarnwick), else the release build.
bin=${TARNWICK_BIN:-build-release/tarnwick}
if [[ -z ${TARNWICK_BIN:-} ]]; then
  build_release_and_services
else
  scripts/services.sh >/dev/null
fi

work=$(mktemp -d)
export XDG_CONFIG_HOME=$work/config
start_xvfb "$work"
app="" holder="" loop="" throttled="" many=()
cleanup() {
  [[ -n "$throttled" ]] && echo "$throttled 0" >/sys/fs/cgroup/blkio/blkio.throttle.write_bps_device

  [[ -n "$app" ]] && kill "$app" 2>/dev/null || true
  [[ -n "$holder" ]] && kill -9 "$holder" 2>/dev/null || true
  ((${#many[@]} == 0)) || kill -9 "${many[@]}" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  drop_loop_drive
  rm -rf "$work"
}
trap cleanup EXIT

window() { xdotool search --sync --onlyvisible --name '^Tarnwick$' | head -1; }
start() { "$bin" "$@" >/dev/null 2>&1 & app=$!; sleep 2; }
stop() { kill "$app"; wait "$app" 2>/dev/null || true; app=""; }
# Stops the program and the holders started for the latest picture.
stop_many() {
  stop
  kill -9 "${many[@]}" 2>/dev/null || true
  wait "${many[@]}" 2>/dev/null || true
  many=()
}
shot() { sleep "${2:-0.5}"; import -window "$(window)" "$out/$1.png"; echo "wrote $out/$1.png"; }
# Clicks a point of the window, in its own coordinates (the layout is fixed: 340 wide).
click() {
  local w; w=$(window)
  xdotool mousemove --window "$w" "$1" "$2" click 1
}

# Where the buttons sit with one row in the lists (measured on these screenshots).
DETACH_Y=${DETACH_Y:-125}
QUIT_Y=${QUIT_Y:-180}
# Force after the quit: the writer's row then says it did not stop, on two lines.
FORCE_Y=${FORCE_Y:-222}

choose_drive 00000000-0000-4000-8000-0000000000ab
start; shot absent; stop

make_loop_drive "$work" "TW Demo Drive" 512M
head -c 120M /dev/urandom >"$mnt/data.bin"
choose_drive "$uuid"
start; shot mounted

# A writer that ignores the request to stop keeps the drive busy.
ln -sf /bin/sleep "$work/editor"
sh -c 'trap "" TERM; exec 3>"$0/notes.txt"; exec "$1" 1000' "$mnt" "$work/editor" &
holder=$!
sleep 0.5
click 90 "$DETACH_Y"  # Detach
shot blocked 2
click 170 "$QUIT_Y"   # Quit these and detach: waits for the writer
shot working 2
sleep 15              # it never stops: blocked again
click 290 "$FORCE_Y"  # Force: detached, but the writer still holds the drive
shot held 6
kill -9 "$holder"; holder=""
shot unmounted 7      # the last holder let go: now it is safe to remove
stop

# Writing: the drive slowed to a USB stick's pace, a copy's data still in memory, then Detach.
udisksctl mount --no-user-interaction -b "$loop" >/dev/null
start
if [[ -f /sys/fs/cgroup/blkio/blkio.throttle.write_bps_device ]]; then
  throttled=$(lsblk -dno MAJ:MIN "$loop" | tr -d ' ')
  echo "$throttled 4194304" >/sys/fs/cgroup/blkio/blkio.throttle.write_bps_device
  head -c 60M /dev/urandom >"$mnt/copy.bin"
  click 90 "$DETACH_Y"  # Detach: it writes the data out first
  shot writing 4
  echo "$throttled 0" >/sys/fs/cgroup/blkio/blkio.throttle.write_bps_device
  throttled=""
  shot unmounted-after-writing 8
else
  echo "no cgroup v1 write throttle here: no picture of the writing state"
fi
stop

# A long list: thirty copies of one program and ten more, all in folders of the drive, listed
# at once when Detach is pressed (the copies as one row); the list scrolls within the screen.
udisksctl mount --no-user-interaction -b "$loop" >/dev/null 2>&1 || true
mnt=$(findmnt -n -o TARGET -S "$loop" | head -1)
mkdir -p "$mnt/photos" "$mnt/music"
for _ in $(seq 30); do (cd "$mnt/photos" && exec sleep 1000) & many+=($!); done
for name in photo-importer thumbnailer indexer backup-agent converter player viewer scanner \
  uploader tagger; do
  ln -sf /bin/sleep "$work/$name"
  (cd "$mnt/music" && exec "$work/$name" 1000) & many+=($!)
done
sleep 0.5
start
click 90 "$DETACH_Y"  # Detach
shot long-list 3
stop_many

# A dark desktop: GTK's own Adwaita in its dark variant, whose colours Qt takes through its GTK
# platform theme as it does on such a desktop; the symbols follow the text colour.
udisksctl mount --no-user-interaction -b "$loop" >/dev/null 2>&1 || true
mnt=$(findmnt -n -o TARGET -S "$loop" | head -1)
QT_QPA_PLATFORMTHEME=gtk3 GTK_THEME=Adwaita:dark start
shot mounted-dark
(cd "$mnt" && exec sleep 1000) & many+=($!)
sh -c 'exec 3>"$0/notes.txt"; exec "$1" 1000' "$mnt" "$work/editor" & many+=($!)
sleep 0.5
click 90 "$DETACH_Y"  # Detach
shot blocked-dark 2
stop_many
