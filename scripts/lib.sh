# Shared by the set-up, packaging, benchmark and screenshot scripts; source it from the
# repository's top folder (scripts/deps.sh sources it by its own path).

# The ordinary desktop user the integration tests run the program as (scripts/services.sh makes
# it, scripts/as_user.sh runs commands as it).
tarnwick_test_user=tw-desktop

# apt_get ARGUMENTS...: apt-get, without questions. While another package manager (apt, dpkg, a
# software-update service) holds apt's locks, says so and waits for it instead of failing.
apt_get() {
  local err status waited=0
  err=$(mktemp)
  while :; do
    status=0
    DEBIAN_FRONTEND=noninteractive apt-get "$@" 2>"$err" || status=$?
    if [[ $status -ne 0 ]] && grep -q -e 'Could not get lock' -e 'Unable to lock' -e 'Unable to acquire' "$err" &&
       ((waited < 1800)); then
      if ((waited % 60 == 0)); then
        local holder
        holder=$(sed -n 's/.*held by process \([0-9]*\) (\(.*\)).*/\2, process \1/p' "$err" | head -1)
        echo "Another package manager is at work${holder:+ ($holder)}; waiting for it to finish ($((waited / 60)) min so far) …" >&2
      fi
      sleep 5
      waited=$((waited + 5))
      continue
    fi
    cat "$err" >&2
    rm -f "$err"
    return "$status"
  done
}

# ensure_packages PACKAGES...: installs those of the Debian packages given that are missing (as
# root), showing apt's progress on standard error.
ensure_packages() {
  local pkg missing=()
  for pkg in "$@"; do
    dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null | grep -q '^installed$' || missing+=("$pkg")
  done
  [[ ${#missing[@]} -eq 0 ]] && return 0
  echo "Installing ${missing[*]} …" >&2
  # The package lists on a fresh machine may be empty or stale.
  apt_get update -q >&2
  apt_get install -y -q --no-install-recommends "${missing[@]}" >&2
}

# preset_build PRESET CMAKE-ARGUMENTS...: configures with a preset of CMakePresets.json (quietly:
# warnings and errors only) into build-PRESET/ and builds its targets with every core, showing
# the build's progress on standard error.
preset_build() {
  local preset=$1
  shift
  cmake --preset "$preset" --log-level=WARNING "$@" >&2
  echo "Building the preset $preset in build-$preset/ with $(nproc) jobs; a first build takes a few minutes …" >&2
  cmake --build --preset "$preset" -j "$(nproc)" >&2
}

# start_xvfb DIR: an X server on a display nobody else uses (the server picks a free one and
# tells us which). Sets DISPLAY, and xvfb to the server's process id.
start_xvfb() {
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$1/display" >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 100); do [[ -s "$1/display" ]] && break; sleep 0.1; done
  export DISPLAY=:$(head -1 "$1/display")
}

# The release build of the program, and the services a loop drive needs.
build_release_and_services() {
  scripts/deps.sh run
  preset_build release
  scripts/services.sh >/dev/null
}

# programs_to_time PROGRAMS...: the programs a benchmark times, in the array programs: those
# given, or the release build's, built first; the services a loop drive needs either way.
programs_to_time() {
  programs=("$@")
  if [[ ${#programs[@]} -eq 0 ]]; then
    build_release_and_services
    programs=(build-release/tarnwick)
  else
    scripts/services.sh >/dev/null
  fi
}

# attach_loop_drive DIR TYPE LABEL SIZE: an image in DIR with one file system over the whole
# disk, attached as a loop device and seen by UDisks2, not mounted. TYPE is ext4, btrfs, xfs,
# ntfs (made by ntfs-3g's mkntfs), vfat or exfat. Sets loop and uuid.
attach_loop_drive() {
  local image=$1/disk.img made
  truncate -s "$4" "$image" || return 1
  # What the tools say is shown when they fail only: mkntfs warns about any image.
  case $2 in
    ext4) made=$(mkfs.ext4 -q -F -L "$3" -U "$(cat /proc/sys/kernel/random/uuid)" "$image" 2>&1) ;;
    btrfs) made=$(mkfs.btrfs -q -L "$3" "$image" 2>&1) ;;
    xfs) made=$(mkfs.xfs -q -L "$3" "$image" 2>&1) ;;
    ntfs) made=$(mkntfs -q -Q -F -L "$3" "$image" 2>&1) ;;
    vfat) made=$(mkfs.vfat -n "$3" "$image" 2>&1) ;;
    exfat) made=$(mkfs.exfat -L "$3" "$image" 2>&1) ;;
    *) made="attach_loop_drive: no way to make a file system of type $2"; false ;;
  esac || { echo "$made" >&2; return 1; }
  uuid=$(blkid -s UUID -o value "$image")
  [[ -n $uuid ]] || return 1
  loop=$(losetup -f --show "$image") || return 1
  udevadm settle
  for _ in $(seq 50); do udisksctl info -b "$loop" 2>/dev/null | grep -q "$uuid" && return 0; sleep 0.1; done
  echo "attach_loop_drive: UDisks2 did not see the $2 file system of $loop" >&2
  return 1
}

# make_loop_drive DIR LABEL SIZE: an ext4 image in DIR attached and mounted through UDisks2.
# Sets loop, uuid and mnt.
make_loop_drive() {
  attach_loop_drive "$1" ext4 "$2" "$3"
  mnt=$(udisksctl mount --no-user-interaction -b "$loop" | sed 's/.* at //')
}

# bus_has NAME: whether a process owns NAME on the system bus.
bus_has() {
  dbus-send --system --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q 'boolean true'
}

# Unmounts and detaches what make_loop_drive made, if anything.
drop_loop_drive() {
  [[ -n "${loop:-}" ]] || return 0
  udisksctl unmount --no-user-interaction -b "$loop" >/dev/null 2>&1 || umount -l "$loop" 2>/dev/null || true
  losetup -d "$loop" 2>/dev/null || true
}

# choose_drive UUID: the settings of a program started with this XDG_CONFIG_HOME name the drive.
choose_drive() {
  mkdir -p "$XDG_CONFIG_HOME/Tarnwick"
  printf '[General]\nvolumeUUID=%s\n' "$1" >"$XDG_CONFIG_HOME/Tarnwick/Tarnwick.conf"
}

# device_truth DEVICE: as root, "claimed" when an exclusive open of the device fails with EBUSY
# (something still uses it), "free" when it succeeds, and the error otherwise.
device_truth() {
  /usr/bin/python3 - "$1" <<'EOF'
import errno, os, sys
try:
    os.close(os.open(sys.argv[1], os.O_RDONLY | os.O_EXCL))
    print("free")
except OSError as e:
    print("claimed" if e.errno == errno.EBUSY else f"error:{errno.errorcode.get(e.errno, e.errno)}")
EOF
}

# skip REASON: a test script ends without running (exit 77), or fails under CI, where everything
# must run.
skip() {
  if [[ -n ${CI:-} ]]; then
    echo "FAIL: $*"
    exit 1
  fi
  echo "SKIP: $*"
  exit 77
}

# require_desktop_user WHY_ROOT: what the tables run as the desktop test user need (root, udisksd,
# polkitd with the user's rule, the user), else skip saying what is missing.
require_desktop_user() {
  [[ $(id -u) -eq 0 ]] || skip "$1; run ./test as root"
  bus_has org.freedesktop.UDisks2 || skip "udisksd is not running; scripts/services.sh starts it"
  [[ -x /usr/lib/polkit-1/polkitd ]] ||
    skip "polkitd is not installed (package polkitd), so UDisks2 would refuse an ordinary user everything"
  bus_has org.freedesktop.PolicyKit1 ||
    skip "polkitd is not running, so UDisks2 would refuse an ordinary user everything; scripts/services.sh starts it (its log: /tmp/tarnwick-polkitd.log)"
  id -u "$tarnwick_test_user" >/dev/null 2>&1 ||
    skip "there is no user $tarnwick_test_user; scripts/services.sh makes it"
  [[ -f /etc/polkit-1/rules.d/60-tarnwick-test-user.rules ]] ||
    skip "$tarnwick_test_user has no polkit rule; scripts/services.sh writes it"
}

# text KEY: what the program says for KEY, from its translation file.
text() {
  sed -n '/id="'"$1"'"/,/<\/message>/s:.*<translation>\(.*\)</translation>.*:\1:p' \
    "$(dirname "${BASH_SOURCE[0]}")/../resources/translations/tarnwick_en.ts"
}
