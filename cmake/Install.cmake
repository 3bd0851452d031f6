include(GNUInstallDirs)

set(MORROWDIAL_DOCDIR "${CMAKE_INSTALL_DATADIR}/doc/morrowdial")

# The application-menu entry starts the installed program by its full path: a home-prefix install
# has no bin folder on PATH that the desktop knows of. Written when the install runs, which is
# when the prefix is known.
install(CODE "
  include(\"${CMAKE_SOURCE_DIR}/cmake/DesktopEntry.cmake\")
  morrowdial_install_desktop_entry(\"${CMAKE_SOURCE_DIR}/resources/com.qvr.Morrowdial.desktop.in\"
    \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/morrowdial\"
    \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications/com.qvr.Morrowdial.desktop\")
")
install(FILES resources/icons/hicolor/scalable/apps/com.qvr.Morrowdial.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# The licences (the program's own, and the notices of what is compiled into it), the changelog
# and the manual pages, compressed as Debian wants them: gzip -9n, without a name or a time
# stamp, so that the same sources give the same files.
find_program(MORROWDIAL_GZIP gzip REQUIRED)
set(MORROWDIAL_PACKAGING_OUT "${CMAKE_BINARY_DIR}/packaging")
set(MORROWDIAL_COMPRESSED)
foreach(doc IN ITEMS changelog morrowdial.1 morrowdial-widgets.1)
  set(out "${MORROWDIAL_PACKAGING_OUT}/${doc}.gz")
  add_custom_command(OUTPUT "${out}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${MORROWDIAL_PACKAGING_OUT}"
    COMMAND "${MORROWDIAL_GZIP}" -9n -c "${CMAKE_SOURCE_DIR}/packaging/${doc}" > "${out}"
    DEPENDS "${CMAKE_SOURCE_DIR}/packaging/${doc}" VERBATIM)
  list(APPEND MORROWDIAL_COMPRESSED "${out}")
endforeach()
# Part of every build of the programs, so that an install after building only them finds the
# files.
add_custom_target(morrowdial_packaging_docs ALL DEPENDS ${MORROWDIAL_COMPRESSED})
add_dependencies(morrowdial morrowdial_packaging_docs)
install(FILES packaging/copyright "${MORROWDIAL_PACKAGING_OUT}/changelog.gz" DESTINATION ${MORROWDIAL_DOCDIR})
install(FILES "${MORROWDIAL_PACKAGING_OUT}/morrowdial.1.gz" "${MORROWDIAL_PACKAGING_OUT}/morrowdial-widgets.1.gz"
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Debian package, from the same install rules.
set(CPACK_GENERATOR "DEB")
# Staged with DESTDIR under the real prefix: the install rules see /usr and may place the widget
# program's autostart entry in /etc/xdg/autostart (inside the staging folder).
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX "/usr")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_PACKAGE_NAME "morrowdial")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "qvr.com")
set(CPACK_PACKAGE_CONTACT "Morrowdial developers <morrowdial@qvr.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Tray monitor for this computer and the token usage of coding agents")
# The lines as they stand in the control file (at most 80 columns there).
set(CPACK_PACKAGE_DESCRIPTION "Morrowdial shows an icon in the system tray that watches this computer:
processor, memory, disk, battery, network, Wi-Fi signal and audio output,
with a popover of cards, a dashboard window and the time spent in each
application.

It also counts the token usage of eight AI coding agents (Codex, Claude Code,
Qwen Office, WorkBuddy, OpenCode, Hermes, OpenClaw and Pi) from their own logs
and databases, which it only reads, and shows Codex's rate-limit use.

Two desktop widgets show the system vitals and the agents' tokens. Everything
is computed on the computer; the interface is in Simplified Chinese or
English.")
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The binaries go in stripped; the shared-library dependencies are worked out from them. By hand
# only what no binary links: the fonts the interface is drawn with.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-noto-cjk, fonts-dejavu-core")
# Qt's own dialog and button texts in Chinese; without them they stay English.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
# The widgets' login entry in /etc/xdg/autostart is a conffile: an administrator's Hidden=true
# there outlives upgrades and reinstalls.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${CMAKE_SOURCE_DIR}/packaging/conffiles")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
