# What a Mac's configure reads must not use Linux's commands: GNU date -d, dpkg, lintian, a
# Debian CPack generator, or install a bundle without a BUNDLE DESTINATION. Those belong in files
# that only Linux reads, and this checks that those files are reached only off Apple.
#
#   cmake -DSOURCE_DIR=<the project> -P cmake/CheckAppleConfigure.cmake
#
# Reads the CMake files as text (comments left out); it configures nothing.

cmake_minimum_required(VERSION 3.25)

if(NOT IS_DIRECTORY "${SOURCE_DIR}")
  message(FATAL_ERROR "SOURCE_DIR must name the project's folder")
endif()

# Files only Linux reads, each with the file that reaches it, what reaches it and the condition
# it must be under there: "if|<condition>" or "else|<condition of the if>".
set(linux_only
  "cmake/LinuxPackage.cmake|CMakeLists.txt|include(cmake/LinuxPackage.cmake)|if|NOT APPLE|else|APPLE"
  "src/platform/linux/CMakeLists.txt|src/CMakeLists.txt|add_subdirectory(platform/linux)|if|TARNWICK_PLATFORM STREQUAL \"linux\"")

# Linux's commands, each with what is said when one is found.
set(forbidden_patterns
  "COMMAND[ \t]+date[ \t][^)]*-d"
  "dpkg"
  "lintian"
  "CPACK_GENERATOR[ \t]+\"?DEB"
  "CPACK_DEBIAN_")
set(forbidden_names
  "GNU date -d (BSD date has no -d)"
  "dpkg"
  "lintian"
  "a Debian package (CPack DEB)"
  "a Debian package setting")

set(problems)

# The lines of a CMake file without their comments.
function(read_code file out)
  file(STRINGS "${SOURCE_DIR}/${file}" lines)
  set(code)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "(^|[ \t])#.*$" "\\1" line "${line}")
    list(APPEND code "${line}")
  endforeach()
  set(${out} "${code}" PARENT_SCOPE)
endfunction()

# The condition around the first line holding text: "if|<condition>", "else|<condition of the
# if>", "elseif|<condition>", or "none"; "missing" when no line holds it.
function(enclosing file text out)
  read_code(${file} lines)
  set(stack)
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*if[ \t]*\\((.*)\\)[ \t]*$")
      list(APPEND stack "if|${CMAKE_MATCH_1}")
    elseif(line MATCHES "^[ \t]*elseif[ \t]*\\((.*)\\)[ \t]*$")
      list(POP_BACK stack)
      list(APPEND stack "elseif|${CMAKE_MATCH_1}")
    elseif(line MATCHES "^[ \t]*else[ \t]*\\(")
      list(POP_BACK stack top)
      string(REGEX REPLACE "^[a-z]+\\|" "else|" top "${top}")
      list(APPEND stack "${top}")
    elseif(line MATCHES "^[ \t]*endif[ \t]*\\(")
      list(POP_BACK stack)
    else()
      string(FIND "${line}" "${text}" at)
      if(at GREATER -1)
        if(stack)
          list(GET stack -1 top)
        else()
          set(top none)
        endif()
        set(${out} "${top}" PARENT_SCOPE)
        return()
      endif()
    endif()
  endforeach()
  set(${out} missing PARENT_SCOPE)
endfunction()

# Every CMake file of the project, by its path inside it.
file(GLOB files RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/CMakeLists.txt" "${SOURCE_DIR}/cmake/*.cmake")
foreach(dir src tests bench fuzz)
  file(GLOB_RECURSE more RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/${dir}/CMakeLists.txt")
  list(APPEND files ${more})
endforeach()
list(REMOVE_ITEM files cmake/CheckAppleConfigure.cmake)

set(skipped)
foreach(entry IN LISTS linux_only)
  string(REPLACE "|" ";" parts "${entry}")
  list(POP_FRONT parts file reacher text)
  list(APPEND skipped ${file})
  enclosing(${reacher} "${text}" found)
  # The allowed conditions come in pairs: kind, condition.
  set(allowed FALSE)
  while(parts)
    list(POP_FRONT parts kind condition)
    if(found STREQUAL "${kind}|${condition}")
      set(allowed TRUE)
    endif()
  endwhile()
  if(found STREQUAL "missing")
    list(APPEND problems "${reacher}: ${text} not found")
  elseif(NOT allowed)
    list(APPEND problems
      "${reacher}: ${text} is reached on Apple too (its condition: ${found}); ${file} is Linux's alone")
  endif()
endforeach()

foreach(file IN LISTS files)
  if(file IN_LIST skipped)
    continue()
  endif()
  read_code(${file} lines)
  list(JOIN lines "\n" code)
  foreach(pattern name IN ZIP_LISTS forbidden_patterns forbidden_names)
    if(code MATCHES "${pattern}")
      list(APPEND problems "${file}: ${name}, which a Mac reads")
    endif()
  endforeach()
  string(REGEX MATCHALL "install[ \t]*\\([ \t\n]*TARGETS[^)]*\\)" installs "${code}")
  foreach(call IN LISTS installs)
    if(NOT call MATCHES "BUNDLE[ \t\n]+DESTINATION")
      string(REPLACE "\n" " " call "${call}")
      list(APPEND problems "${file}: ${call} has no BUNDLE DESTINATION, an error for a Mac's bundle")
    endif()
  endforeach()
endforeach()

if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "A Mac's configure would read Linux's alone:\n  ${text}")
endif()
message(STATUS "Linux's commands are out of what a Mac's configure reads")
