#!/bin/bash
# cmake/CheckAppleConfigure.cmake passes on the project as it is and fails, naming the fault, on
# copies of its CMake files with one fault each that would stop a Mac's configure; a comment
# that names a Linux command is no fault.
#   apple_configure.sh CMAKE SOURCE_DIR
set -u
cmake=$1
source_dir=$2
check="$source_dir/cmake/CheckAppleConfigure.cmake"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# Runs the check on a folder; prints its output.
guard() {
    "$cmake" -DSOURCE_DIR="$1" -P "$check" 2>&1
}

# A fresh copy of the project's CMake files.
copy() {
    local to="$work/$1"
    mkdir -p "$to"
    (cd "$source_dir" &&
        find CMakeLists.txt cmake src tests bench fuzz \( -name CMakeLists.txt -o -name '*.cmake' \) |
        tar cf - -T -) | (cd "$to" && tar xf -)
    echo "$to"
}

# FILE FROM TO: the first line equal to FROM becomes TO (BSD and GNU sed differ in -i).
replace_line() {
    awk -v from="$2" -v to="$3" '!done && $0 == from { print to; done = 1; next } { print }' \
        "$1" >"$1.new" && mv "$1.new" "$1"
}

# replace_guard FILE LINE TO: the line just above LINE (the condition it sits under) becomes TO.
replace_guard() {
    awk -v line="$2" -v to="$3" 'NR == FNR { if ($0 == line) at = FNR - 1; next }
        FNR == at { print to; next } { print }' "$1" "$1" >"$1.new" && mv "$1.new" "$1"
}

if ! out=$(guard "$source_dir"); then
    fail "the project itself: $out"
fi

# name | what is done to the copy | what the check must say ("" = it passes)
while IFS='|' read -r name action expected; do
    [ -z "$name" ] && continue
    dir=$(copy "$name")
    (cd "$dir" && eval "$action")
    if out=$(guard "$dir"); then
        [ -n "$expected" ] && fail "$name: passed, expected: $expected"
    else
        if [ -z "$expected" ]; then
            fail "$name: failed: $out"
        elif ! grep -qF -- "$expected" <<<"$out"; then
            fail "$name: expected '$expected' in: $out"
        fi
    fi
    echo "checked: $name"
done <<'ROWS'
GNU date at the top level|printf 'execute_process(COMMAND date -u -R -d "2026-01-01 12:00")\n' >>CMakeLists.txt|GNU date -d
the Debian package read on Apple too|replace_line CMakeLists.txt '  include(cmake/LinuxPackage.cmake)' '' && printf 'include(cmake/LinuxPackage.cmake)\n' >>CMakeLists.txt|is reached on Apple too (its condition: none)
the branches swapped|replace_line CMakeLists.txt '  include(cmake/LinuxPackage.cmake)' '  tarnwick_macos_install(tarnwick)' && replace_line CMakeLists.txt '  tarnwick_macos_install(tarnwick)' '  include(cmake/LinuxPackage.cmake)'|is reached on Apple too (its condition: if|APPLE)
the Linux backend for every platform|replace_guard src/CMakeLists.txt '  add_subdirectory(platform/linux)' 'if(TRUE)'|add_subdirectory(platform/linux) is reached on Apple too
the program installed without a bundle destination|printf 'install(TARGETS tarnwick\n  RUNTIME DESTINATION bin)\n' >>src/CMakeLists.txt|has no BUNDLE DESTINATION
a Debian generator beside the bundle|printf 'set(CPACK_GENERATOR DEB)\n' >>cmake/MacOS.cmake|a Debian package (CPack DEB)
a comment that names dpkg|printf '# dpkg-shlibdeps is for the Debian package only\n' >>CMakeLists.txt|
ROWS

[ "$failures" -eq 0 ] || exit 1
echo "every fault was found"
