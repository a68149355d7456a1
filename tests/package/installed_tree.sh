#!/usr/bin/env bash
# What `cmake --install` puts in place, read as a desktop reads it: the desktop entry and the
# AppStream metadata pass their validators, the entry starts the installed program with an
# installed icon, the metadata's screenshots are pictures of docs/, and every picture the
# program carries is installed into hicolor as well.
# Usage: tests/package/installed_tree.sh BUILD_DIR    Exit: 0 passed, 1 failed, 77 skipped.
set -euo pipefail
build=$(realpath "$1")
source_dir=$(cd "$(dirname "$0")/../.." && pwd)

for tool in desktop-file-validate appstreamcli; do
  if ! command -v "$tool" >/dev/null; then
    if [[ -n "${CI:-}" ]]; then echo "FAIL: $tool is missing; ./test installs it"; exit 1; fi
    echo "SKIP: $tool is not installed (scripts/deps.sh test installs it)"
    exit 77
  fi
done

root=$build/install-check
rm -rf "$root"
DESTDIR=$root cmake --install "$build" --prefix /usr >/dev/null
share=$root/usr/share
desktop=$share/applications/io.tarnwick.Tarnwick.desktop
metainfo=$share/metainfo/io.tarnwick.Tarnwick.metainfo.xml

failed=0
fail() { echo "FAIL: $*"; failed=1; }

[[ -x $root/usr/bin/tarnwick ]] || fail "no executable /usr/bin/tarnwick"
# The window module, found by the installed program from where it is installed: it draws.
[[ -n $(find "$root/usr/lib" -name tarnwick-window.so) ]] || fail "no window module installed"
if ! QT_QPA_PLATFORM=offscreen "$root/usr/bin/tarnwick" --snapshot "$root/snapshot.png" \
  >/dev/null 2>&1 || [[ ! -s $root/snapshot.png ]]; then
  fail "the installed program cannot draw its window"
fi
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects $desktop"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli rejects $metainfo"
appstreamcli validate-tree --no-net "$root" || fail "appstreamcli rejects the installed tree"

program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
[[ $program == tarnwick && -x $root/usr/bin/$program ]] ||
  fail "the desktop entry starts '$program', not the installed tarnwick"
icon=$(sed -n 's/^Icon=//p' "$desktop")
[[ -f $share/icons/hicolor/scalable/apps/$icon.svg ]] || fail "the entry's icon '$icon' is not installed"
grep -q "<launchable type=\"desktop-id\">$(basename "$desktop")</launchable>" "$metainfo" ||
  fail "the metadata does not launch $(basename "$desktop")"

shots=$(sed -n 's|.*<image>.*/\([^/<]*\)</image>.*|\1|p' "$metainfo")
[[ -n $shots ]] || fail "the metadata shows no screenshots"
for shot in $shots; do
  [[ -f $source_dir/docs/$shot ]] || fail "screenshot $shot is not one of docs/"
done

bundled=$(cd "$source_dir/resources/icons/symbolic" && ls)
installed=$(cd "$share/icons/hicolor/symbolic/apps" && ls)
[[ -n $bundled && $bundled == "$installed" ]] ||
  fail "the symbolic icons installed differ from those compiled in: $(diff <(echo "$bundled") <(echo "$installed") | tr '\n' ' ')"

gzip -t "$share/man/man1/tarnwick.1.gz" || fail "the manual page is not a sound gzip file"

if ((failed)); then exit 1; fi
echo "PASS: the installed tree of $build"
