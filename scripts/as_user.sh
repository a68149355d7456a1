#!/usr/bin/env bash
# Runs a command as the desktop test user that scripts/services.sh makes (root only): an ordinary
# user outside group disk, in the environment a desktop session gives its programs (HOME,
# XDG_RUNTIME_DIR, PATH, a UTF-8 locale) and nothing else of the caller's, no display included.
# VAR=VALUE arguments before the command add to that environment.
# Usage: scripts/as_user.sh [VAR=VALUE...] COMMAND [ARGUMENTS...]
set -euo pipefail
source "$(dirname "$0")/lib.sh"

user=$tarnwick_test_user
if [[ $(id -u) -ne 0 ]]; then
  echo "as_user: only root can run a command as $user" >&2
  exit 1
fi
if ! uid=$(id -u "$user" 2>/dev/null); then
  echo "as_user: there is no user $user; scripts/services.sh makes it" >&2
  exit 1
fi
home=$(getent passwd "$user" | cut -d: -f6)
runtime=/run/user/$uid
[[ -d $runtime ]] || install -d -m 0700 -o "$user" -g "$(id -g "$user")" "$runtime"
exec runuser -u "$user" -- env -i HOME="$home" USER="$user" LOGNAME="$user" SHELL=/bin/bash \
  XDG_RUNTIME_DIR="$runtime" PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 "$@"
