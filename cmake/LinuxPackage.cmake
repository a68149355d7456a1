# The program's installation and its Debian package, on Linux only (the top level includes this
# file where the system is not Apple's): freedesktop files, GNU date, gzip and dpkg.

# Installation: the program, its desktop entry, icons, AppStream metadata and manual page. The
# translations are compiled into the program (qt_add_translations above).
include(GNUInstallDirs)
set(TARNWICK_RELEASE_DATE "2026-12-16")
# The project has no licence yet; AppStream's name for "all rights reserved".
set(TARNWICK_LICENSE "LicenseRef-proprietary")
set(TARNWICK_SCREENSHOTS_URL "https://tarnwick.io/screenshots" CACHE STRING
  "Where the pictures of docs/ are published, for the AppStream metadata")
set(TARNWICK_MAINTAINER "Tarnwick developers <developers@tarnwick.io>"
  CACHE STRING "The Debian package's maintainer")
set(TARNWICK_DEB_VERSION "${PROJECT_VERSION}-1")

set(generated ${CMAKE_CURRENT_BINARY_DIR}/generated)
configure_file(resources/io.tarnwick.Tarnwick.metainfo.xml.in
  ${generated}/io.tarnwick.Tarnwick.metainfo.xml @ONLY)
configure_file(resources/tarnwick.1 ${generated}/tarnwick.1 @ONLY)
execute_process(COMMAND date -u -R -d "${TARNWICK_RELEASE_DATE} 12:00"
  OUTPUT_VARIABLE TARNWICK_CHANGELOG_DATE OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
configure_file(resources/package/changelog.in ${generated}/changelog.Debian @ONLY)
# Compressed without a name or time inside, as Debian wants documentation.
foreach(file tarnwick.1 changelog.Debian)
  execute_process(COMMAND gzip -9 -n -c ${generated}/${file} OUTPUT_FILE ${generated}/${file}.gz
    COMMAND_ERROR_IS_FATAL ANY)
endforeach()

install(TARGETS tarnwick RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Where the program looks for it: the same place relative to the program as in the build folder.
install(TARGETS tarnwick_window LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/tarnwick)
install(FILES resources/io.tarnwick.Tarnwick.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${generated}/io.tarnwick.Tarnwick.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES resources/icons/hicolor/io.tarnwick.Tarnwick.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${TARNWICK_SYMBOL_ICONS}
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/symbolic/apps)
install(FILES ${generated}/tarnwick.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES resources/package/copyright ${generated}/changelog.Debian.gz
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tarnwick)

# The Debian package (scripts/package.sh): CPack packs what the rules above install, and
# dpkg-shlibdeps finds the libraries' packages. What it cannot see is named here: Qt's SVG
# plugins that draw the icons and the hicolor theme's index that finds them by name, UDisks2
# that finds and unmounts the drives, and the lsof and ps it runs.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarnwick)
set(CPACK_PACKAGE_VENDOR "The Tarnwick developers")
set(CPACK_PACKAGE_CONTACT "${TARNWICK_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "detach an external drive safely, from the tray")
# Lines as they appear in the package's description: at most 80 characters.
set(CPACK_PACKAGE_DESCRIPTION "\
Tarnwick watches one external drive and detaches it safely. It finds every
process that holds files on the drive, quits the applications that hold files
there and reopens them afterwards, unloads a local Ollama server's models when
their store is on the drive, stops idle Gradle and Kotlin build daemons, lists
what still blocks, unmounts the whole disk and says when the drive is safe to
remove.

Every step is also available without a window, for scripts and keyboard
shortcuts: tarnwick --plan shows what a detach would do, tarnwick --detach
does it.")
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6, hicolor-icon-theme, udisks2, lsof, procps")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "gnome-shell-extension-appindicator")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
