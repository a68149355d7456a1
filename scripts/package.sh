#!/usr/bin/env bash
# Builds Tarnwick's Debian package into dist/: a release build with Debian's compiler and linker
# hardening flags (dpkg-buildflags) in build-package/, packed by CPack from the project's
# install rules, then checked with lintian.
#
# Usage: scripts/package.sh [--try]
#   --try  also installs the package into a fresh Debian 12 root and runs it there
#          (tests/package/fresh_root.sh; needs root and the Debian mirror)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
try=false
case "${1:-}" in
  --try) try=true ;;
  "") ;;
  *) echo "usage: $0 [--try]" >&2; exit 2 ;;
esac

scripts/deps.sh package
# CMake reads no CPPFLAGS: the preprocessor's flags (_FORTIFY_SOURCE) go with the compiler's.
flags() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }
preset_build package "-DCMAKE_CXX_FLAGS=$(flags CPPFLAGS) $(flags CXXFLAGS)" \
  "-DCMAKE_EXE_LINKER_FLAGS=$(flags LDFLAGS)" "-DCMAKE_MODULE_LINKER_FLAGS=$(flags LDFLAGS)"

echo "Packing with CPack …" >&2
rm -rf build-package/cpack
(cd build-package && cpack -G DEB -B "$PWD/cpack" >/dev/null)
mkdir -p dist
echo '*' >dist/.gitignore # what is built here is no part of the sources
deb=$(basename build-package/cpack/tarnwick_*.deb)
cp "build-package/cpack/$deb" "dist/$deb"

echo "lintian dist/$deb:" >&2
if [[ $(id -u) -eq 0 ]]; then
  # lintian advises against running as root: nobody reads a copy where it may.
  copy=$(mktemp -d)
  cp "dist/$deb" "$copy/"
  chmod -R a+rX "$copy"
  status=0
  runuser -u nobody -- lintian --fail-on error --info "$copy/$deb" >&2 || status=$?
  rm -rf "$copy"
  ((status == 0)) || exit "$status"
else
  lintian --fail-on error --info "dist/$deb" >&2
fi
echo "lintian: no errors" >&2

if $try; then
  tests/package/fresh_root.sh "dist/$deb" build-package/fresh-root
fi
echo "dist/$deb"
