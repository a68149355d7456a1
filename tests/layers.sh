#!/usr/bin/env bash
# Fails on an #include in SRC that runs up the layers, naming each. The layers come from the
# build, lowest first, the folders of one level joined by commas: a folder may include its own
# level and those below. A backend (platform/linux, platform/macos) may include the platform
# core and itself only, and nothing but the top level (app, the composition root) includes a
# backend. The one other file allowed above its layer is the macOS backend's assembly,
# MacPlatform.cpp, which hands the analysis layer's open-file scan down to the backend.
# Also fails on a platform choice made by the preprocessor (__APPLE__, Q_OS_MACOS and its kin)
# outside the backends and the composition root (app, which picks the backend): in the core the
# choice is made by which backend file CMake compiles.
# Usage: tests/layers.sh SRC LEVEL... (as tests/CMakeLists.txt runs it)
set -euo pipefail
[[ $# -ge 2 ]] || { echo "usage: $0 SRC LEVEL..." >&2; exit 2; }
src=$1
shift
declare -A level
n=0
for folders in "$@"; do
  for folder in ${folders//,/ }; do level[$folder]=$n; done
  n=$((n + 1))
done
top=$((n - 1))
backend_of() { [[ $1 =~ ^platform/(linux|macos)(/|$) ]] && echo "platform/${BASH_REMATCH[1]}" || true; }
choice='__APPLE__|Q_OS_(MACOS|MAC|OSX|DARWIN)'

found=0
chosen=0
cd "$src"
while IFS= read -r file; do
  [[ $file == platform/macos/MacPlatform.cpp ]] && continue
  folder=$(dirname "$file")
  own_backend=$(backend_of "$folder")
  own=${level[${folder%%/*}]:-}
  [[ -n $own ]] || { echo "$file: its folder is no layer"; found=1; continue; }
  ((own == top)) && continue
  if [[ -z $own_backend ]]; then
    while IFS=: read -r line name; do
      echo "$file:$line names $name, a platform choice outside the backends"
      chosen=1
    done < <(grep -noEw "$choice" "$file" || true)
  fi
  while IFS= read -r included; do
    target=$(dirname "$included")
    [[ $target == . || $target == "$folder" ]] && continue
    target_backend=$(backend_of "$target")
    theirs=${level[${target%%/*}]:-}
    if [[ -z $theirs ]] || ((theirs > own)) ||
       [[ -n $target_backend && $target_backend != "$own_backend" ]]; then
      echo "$file includes $included, above its layer"
      found=1
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find . -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.mm' \) | sed 's|^\./||' | sort)
((found)) && echo "FAIL: includes run up the layers"
((chosen)) && echo "FAIL: the core makes platform choices of its own"
((found || chosen)) && exit 1
echo "includes run down the layers only; platform choices are the backends'"
