#!/usr/bin/env bash
# Installs a Tarnwick package into a fresh Debian 12 root made here, as on a newcomer's machine,
# and tries it there (in_fresh_root.sh): the program that the menu entry starts answers
# --version and --plan, and --login-item on writes an autostart entry naming the installed
# program. The entries found there must pass desktop-file-validate and appstreamcli.
#
# Usage: tests/package/fresh_root.sh PACKAGE.deb|BUILD_DIR WORK_DIR
#   BUILD_DIR: the package is first made from that build with CPack.
#   WORK_DIR is emptied and holds everything made, the fresh root only while it is in use;
#   out/ keeps the entries found there and the window drawn there (window.png).
# Needs root and the Debian mirror. Exit: 0 passed, 1 failed, 77 skipped (not root, outside CI).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)

if [[ $(id -u) -ne 0 ]]; then
  if [[ -n "${CI:-}" ]]; then echo "FAIL: CI must run this as root; this is user $(id -un)"; exit 1; fi
  echo "SKIP: installing into a fresh root needs root (mmdebstrap --mode=root); run ./test as root"
  exit 77
fi
[[ $# -eq 2 ]] || { echo "usage: $0 PACKAGE.deb|BUILD_DIR WORK_DIR" >&2; exit 2; }
source "$source_dir/scripts/lib.sh"
ensure_packages mmdebstrap dpkg-dev desktop-file-utils appstream

work=$(realpath -m "$2")
rm -rf "$work"
mkdir -p "$work/out"
started=$(date +%s)

if [[ -d $1 ]]; then
  echo "Packing $1 with CPack …"
  (cd "$1" && cpack -G DEB -B "$work/cpack" >/dev/null)
  deb=$(ls "$work"/cpack/tarnwick_*.deb)
else
  deb=$(realpath "$1")
fi
version=$(dpkg-deb -f "$deb" Version)
echo "Trying $(basename "$deb") in a fresh Debian 12 root …"

mirror=${TARNWICK_DEBIAN_MIRROR:-http://deb.debian.org}
# The fresh root lives in WORK_DIR while mmdebstrap runs and is removed by it at the end.
# Nothing in it is kept: dpkg need not wait for the disk.
TMPDIR=$work mmdebstrap --mode=root --variant=apt --format=null --dpkgopt=force-unsafe-io \
  --customize-hook="copy-in $deb /tmp" \
  --customize-hook="chroot \"\$1\" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends /tmp/$(basename "$deb")" \
  --customize-hook="copy-in $here/in_fresh_root.sh /tmp" \
  --customize-hook="chroot \"\$1\" sh /tmp/in_fresh_root.sh ${version%-*}" \
  --customize-hook="copy-out /tmp/out/autostart.desktop /tmp/out/window.png /usr/share/applications/io.tarnwick.Tarnwick.desktop /usr/share/metainfo/io.tarnwick.Tarnwick.metainfo.xml $work/out" \
  bookworm /dev/null \
  "deb $mirror/debian bookworm main" \
  "deb $mirror/debian bookworm-updates main" \
  "deb $mirror/debian-security bookworm-security main"

desktop-file-validate "$work/out/io.tarnwick.Tarnwick.desktop" ||
  { echo "FAIL: desktop-file-validate rejects the installed desktop entry"; exit 1; }
desktop-file-validate "$work/out/autostart.desktop" ||
  { echo "FAIL: desktop-file-validate rejects the autostart entry written there"; exit 1; }
appstreamcli validate --no-net "$work/out/io.tarnwick.Tarnwick.metainfo.xml" ||
  { echo "FAIL: appstreamcli rejects the installed AppStream metadata"; exit 1; }
echo "PASS: $(basename "$deb") installs and runs in a fresh Debian 12 root ($(($(date +%s) - started)) s)"
