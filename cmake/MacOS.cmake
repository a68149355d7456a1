# The native part of the macOS backend and the application bundle. Included by the top level on
# APPLE only; nothing here is compiled or run on other systems.
#
#   include(cmake/MacOS.cmake)              at the top level (it enables Objective-C++)
#   tarnwick_macos_native(<backend>)        adds the native sources and frameworks to the
#                                           library of the macOS backend
#   tarnwick_macos_bundle(<executable>)     makes the program Tarnwick.app, signed
#   tarnwick_macos_install(<executable>)    installs Tarnwick.app into the prefix, signed again

enable_language(OBJCXX)

set(TARNWICK_MACOS_MINIMUM 14.0)
# The deployment target belongs before project() (the macos preset sets it); unset, the
# compiler aims at the SDK's own version, which is newer.
if(CMAKE_OSX_DEPLOYMENT_TARGET AND CMAKE_OSX_DEPLOYMENT_TARGET VERSION_LESS TARNWICK_MACOS_MINIMUM)
  message(FATAL_ERROR "Tarnwick needs macOS ${TARNWICK_MACOS_MINIMUM} or later "
    "(CMAKE_OSX_DEPLOYMENT_TARGET is ${CMAKE_OSX_DEPLOYMENT_TARGET}); "
    "configure with -DCMAKE_OSX_DEPLOYMENT_TARGET=${TARNWICK_MACOS_MINIMUM}.")
endif()
set(TARNWICK_BUNDLE_ID io.tarnwick.Tarnwick)
set(TARNWICK_BUNDLE_ICON Tarnwick) # Resources/Tarnwick.icns
# The bundle is sealed after every build: the linker's own signature covers the program alone,
# and the notification center and SMAppService judge the bundle by its signature. "-" signs ad
# hoc, which runs on the machine that built it only; anything handed to others needs a Developer
# ID Application identity here (and notarisation).
set(TARNWICK_CODESIGN_IDENTITY "-" CACHE STRING
  "The identity codesign seals Tarnwick.app with: - (ad hoc) or a Developer ID Application")
find_program(TARNWICK_CODESIGN codesign REQUIRED)

# Files of src/platform/macos that only a Mac compiles: each translates one system call to the
# platform's interfaces. The portable part of the backend (diskutil, launchctl, pmset, lsof and
# ps readers) is listed with the backend library itself.
set(TARNWICK_MACOS_NATIVE_SOURCES
  src/platform/macos/AppActivation.mm
  src/platform/macos/AppServiceLoginItem.h src/platform/macos/AppServiceLoginItem.mm
  src/platform/macos/LibprocProcesses.h src/platform/macos/LibprocProcesses.cpp
  src/platform/macos/MacPlatform.cpp
  src/platform/macos/MacSystemEvents.h src/platform/macos/MacSystemEvents.mm
  src/platform/macos/MacWorkspace.h src/platform/macos/MacWorkspace.mm
  src/platform/macos/SystemSymbols.mm
  src/platform/macos/UserNotifier.h src/platform/macos/UserNotifier.mm)
list(TRANSFORM TARNWICK_MACOS_NATIVE_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/)

function(tarnwick_macos_native target)
  target_sources(${target} PRIVATE ${TARNWICK_MACOS_NATIVE_SOURCES})
  set_target_properties(${target} PROPERTIES OBJCXX_STANDARD 20 OBJCXX_STANDARD_REQUIRED ON
    OBJCXX_EXTENSIONS OFF)
  # The .mm files keep Objective-C objects in C++ members; ARC releases them with their owner.
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:OBJCXX>:-fobjc-arc>)
  # SystemSymbols.mm hands the SF Symbols over as QImage.
  target_link_libraries(${target} PUBLIC Qt6::Gui
    "-framework AppKit" "-framework ServiceManagement" "-framework UserNotifications")
endfunction()

# The codesign command that seals the bundle at bundle: the whole bundle (Info.plist and the
# icon included), replacing the linker's signature. A Developer ID identity also gets the
# hardened runtime and a secure timestamp, which notarisation requires.
function(tarnwick_codesign_command out bundle)
  set(command ${TARNWICK_CODESIGN} --force --sign ${TARNWICK_CODESIGN_IDENTITY})
  if(NOT TARNWICK_CODESIGN_IDENTITY STREQUAL "-")
    list(APPEND command --options runtime --timestamp)
  endif()
  list(APPEND command ${bundle})
  set(${out} ${command} PARENT_SCOPE)
endfunction()

# Call it in the directory that defines the executable (the icon's build rule lives there).
function(tarnwick_macos_bundle target)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/macos)
  set(TARNWICK_BUNDLE_EXECUTABLE Tarnwick) # Tarnwick.app/Contents/MacOS/Tarnwick
  configure_file(${PROJECT_SOURCE_DIR}/resources/macos/Info.plist.in ${dir}/Info.plist @ONLY)

  # The icon is drawn from the scalable one at build time (scripts/macos-icon.sh: librsvg or
  # Quick Look, then iconutil).
  set(svg ${PROJECT_SOURCE_DIR}/resources/icons/hicolor/io.tarnwick.Tarnwick.svg)
  set(icns ${dir}/${TARNWICK_BUNDLE_ICON}.icns)
  add_custom_command(OUTPUT ${icns}
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/macos-icon.sh ${svg} ${icns}
    DEPENDS ${svg} ${PROJECT_SOURCE_DIR}/scripts/macos-icon.sh
    COMMENT "Drawing the application icon"
    VERBATIM)
  target_sources(${target} PRIVATE ${icns})
  set_source_files_properties(${icns} PROPERTIES MACOSX_PACKAGE_LOCATION Resources)

  set_target_properties(${target} PROPERTIES
    MACOSX_BUNDLE ON
    OUTPUT_NAME ${TARNWICK_BUNDLE_EXECUTABLE}
    MACOSX_BUNDLE_INFO_PLIST ${dir}/Info.plist
    XCODE_ATTRIBUTE_PRODUCT_BUNDLE_IDENTIFIER ${TARNWICK_BUNDLE_ID})
  tarnwick_codesign_command(sign $<TARGET_BUNDLE_DIR:${target}>)
  add_custom_command(TARGET ${target} POST_BUILD COMMAND ${sign}
    COMMENT "Signing Tarnwick.app (${TARNWICK_CODESIGN_IDENTITY})" VERBATIM)
endfunction()

# cmake --install puts Tarnwick.app at the top of the prefix (--prefix /Applications). Installing
# may rewrite the program's run paths, which breaks the seal, so it is signed again there.
function(tarnwick_macos_install target)
  install(TARGETS ${target} BUNDLE DESTINATION .)
  tarnwick_codesign_command(sign
    "\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/$<TARGET_BUNDLE_DIR_NAME:${target}>")
  list(JOIN sign "\" \"" sign)
  install(CODE "execute_process(COMMAND \"${sign}\" COMMAND_ERROR_IS_FATAL ANY)")
endfunction()
