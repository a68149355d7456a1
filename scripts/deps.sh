#!/usr/bin/env bash
# Installs the Debian packages that are missing. Usage: scripts/deps.sh run|test|package
set -euo pipefail
source "$(dirname "$0")/lib.sh"

build=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-tools-dev qt6-tools-dev-tools
       qt6-l10n-tools qcoro-qt6-dev libplist-dev libxcb1-dev libsecret-1-dev lsof procps libqt6svg6 adwaita-icon-theme
       fonts-dejavu-core)
# The integration tests' services and X server; the package tests' fresh root, package tools
# and validators.
testing=(udisks2 dbus udev e2fsprogs fdisk util-linux cryptsetup-bin xvfb xauth trayer x11-utils
         dpkg-dev mmdebstrap desktop-file-utils appstream)
# polkitd decides what the ordinary test user may ask of UDisks2; python3 makes its rule from
# the installed UDisks2 policy.
testing+=(polkitd python3)
# A desktop keyring on the tests' own session bus, and its command-line client to store in it.
testing+=(gnome-keyring libsecret-tools)
# The desktop applications the real-application tests detach from (xterm needs the base fonts;
# Writer draws with its own X11 toolkit; Calc beside it, for one office process holding a text
# and a spreadsheet), the window manager that closes their windows, the tool that types into
# them and the tracer that sees how one that is not the test's child ends.
testing+=(mousepad mpv xterm xfonts-base openbox xdotool libreoffice-writer libreoffice-calc gedit
          strace)
# The editors whose lock and swap files the edited-files test finds, run in a terminal of its own.
testing+=(vim nano emacs-nox)
# The copies a detach waits for.
testing+=(rsync)
# A Wayland session for the tray: sway headless, waybar's tray (a StatusNotifier host that draws
# the item's menu) and Qt's Wayland plugin.
testing+=(sway waybar qt6-wayland)
# KWin, headless like sway, for the applications asked through a compositor; the toolkits'
# Wayland backends they need there (Writer's GTK one, KWrite's Qt 5 one), KWrite itself and the
# tool that types into a window through sway.
testing+=(kwin-wayland libreoffice-gtk3 qtwayland5 kwrite wtype)
# The file systems external drives carry, made on loop drives by the tests.
testing+=(btrfs-progs ntfs-3g dosfstools exfatprogs xfsprogs)
# The fuzz targets' compiler and libFuzzer.
testing+=(clang-14 libclang-rt-14-dev)
packaging=(dpkg-dev lintian desktop-file-utils appstream)

wanted=("${build[@]}")
case "${1:-run}" in
  test) wanted+=("${testing[@]}") ;;
  package) wanted+=("${packaging[@]}") ;;
esac

missing=()
for pkg in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null || true)
  [[ "$status" == installed ]] || missing+=("$pkg")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -ne 0 ]]; then
  echo "Tarnwick needs these Debian packages, which are not installed: ${missing[*]}" >&2
  echo "Install them as root, then run this again:" >&2
  echo "  sudo apt-get update && sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
ensure_packages "${missing[@]}"
