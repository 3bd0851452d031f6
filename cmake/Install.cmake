include(GNUInstallDirs)

install(FILES resources/com.qvr.Morrowdial.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES resources/icons/hicolor/scalable/apps/com.qvr.Morrowdial.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES resources/icons/LICENSE.tabler DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/morrowdial RENAME LICENSE.icons)
# The wlroots protocol definitions compiled into the program carry their notices.
install(FILES Morrowdial/Platform/protocols/LICENSE.wlr-protocols DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/morrowdial)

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
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "libqt6core6 (>= 6.4), libqt6gui6 (>= 6.4), libqt6widgets6 (>= 6.4), libqt6network6 (>= 6.4), libqt6dbus6 (>= 6.4), libqt6svg6 (>= 6.4), qt6-qpa-plugins, libsimdjson14, libsqlite3-0, libssl3, libzstd1, libpulse0, libxcb1, libxcb-screensaver0, libxcb-dpms0, libwayland-client0, fonts-noto-cjk, fonts-dejavu-core")
# Qt's own dialog and button texts in Chinese; without them they stay English.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
include(CPack)
