# The native part of the macOS backend and the application bundle. Included by the top level on
# APPLE only; nothing here is compiled or run on other systems.
#
#   include(cmake/MacOS.cmake)              at the top level (it enables Objective-C++)
#   tarnwick_macos_native(<backend>)        adds the native sources and frameworks to the
#                                           library of the macOS backend
#   tarnwick_macos_bundle(<executable>)     makes the program Tarnwick.app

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

# Files of src/platform/macos that only a Mac compiles: each translates one system call to the
# platform's interfaces. The portable part of the backend (diskutil, launchctl, pmset, lsof and
# ps readers) is listed with the backend library itself.
set(TARNWICK_MACOS_NATIVE_SOURCES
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
  target_link_libraries(${target} PUBLIC
    "-framework AppKit" "-framework ServiceManagement" "-framework UserNotifications")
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
endfunction()
