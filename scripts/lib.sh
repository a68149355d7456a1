# Shared by the benchmark and screenshot scripts; source it from the repository's top folder.

# Installs the Debian packages given that are missing.
ensure_packages() {
  local pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null | grep -q '^installed$' ||
      DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$pkg" >/dev/null
  done
}

# The release build of the program, and the services a loop drive needs.
build_release_and_services() {
  scripts/deps.sh run
  cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNWICK_TESTS=OFF >/dev/null
  cmake --build build-release --target tarnwick >/dev/null
  scripts/services.sh >/dev/null
}

# make_loop_drive DIR LABEL SIZE: an ext4 image in DIR attached and mounted through UDisks2.
# Sets loop, uuid and mnt.
make_loop_drive() {
  truncate -s "$3" "$1/disk.img"
  uuid=$(cat /proc/sys/kernel/random/uuid)
  mkfs.ext4 -q -F -L "$2" -U "$uuid" "$1/disk.img"
  loop=$(losetup -f --show "$1/disk.img")
  udevadm settle
  for _ in $(seq 50); do udisksctl info -b "$loop" 2>/dev/null | grep -q "$uuid" && break; sleep 0.1; done
  mnt=$(udisksctl mount --no-user-interaction -b "$loop" | sed 's/.* at //')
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
