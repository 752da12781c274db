# The installed game (cmake --install, CPack's Debian package): the program in bin/, its demo songs under
# share/zorvan, the desktop entry, the icons in the hicolor theme, the AppStream metadata and the player's
# README. Included after the program's folder, whose targets it installs.
include(GNUInstallDirs)

set(ZORVAN_APP_ID "org.zorvan.Zorvan")
set(ZORVAN_HOMEPAGE "https://zorvan.org" CACHE STRING "Home page named in the AppStream metadata")
set(ZORVAN_LICENSE "LicenseRef-proprietary" CACHE STRING "SPDX licence expression of the AppStream metadata")
set(ZORVAN_MAINTAINER "Zorvan developers <developers@zorvan.org>" CACHE STRING "Maintainer of the Debian package")
set(ZORVAN_RELEASE_DATE "2026-12-15")
# The version has one home, the application context's constant.
file(STRINGS ${CMAKE_SOURCE_DIR}/zorvan_core/src/app_context/app_context.hpp version_line REGEX "kVersion = ")
string(REGEX MATCH "[0-9]+\\.[0-9]+\\.[0-9]+" ZORVAN_VERSION "${version_line}")

# `install` builds only what it installs (the program and what it depends on), not every test.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(ZORVAN_PACKAGING_DIR ${CMAKE_BINARY_DIR}/packaging)
configure_file(${CMAKE_SOURCE_DIR}/packaging/org.zorvan.Zorvan.desktop.in
  ${ZORVAN_PACKAGING_DIR}/${ZORVAN_APP_ID}.desktop @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/packaging/org.zorvan.Zorvan.metainfo.xml.in
  ${ZORVAN_PACKAGING_DIR}/${ZORVAN_APP_ID}.metainfo.xml @ONLY)

install(TARGETS zorvan RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${ZORVAN_DEMO_DIR} DESTINATION ${CMAKE_INSTALL_DATADIR}/zorvan)
install(FILES ${ZORVAN_PACKAGING_DIR}/${ZORVAN_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${ZORVAN_PACKAGING_DIR}/${ZORVAN_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${ZORVAN_ICON_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs OPTIONAL
  FILES_MATCHING PATTERN "*.png")

# The desktop's own checkers.
find_program(DESKTOP_FILE_VALIDATE desktop-file-validate)
find_program(APPSTREAMCLI appstreamcli)
if(DESKTOP_FILE_VALIDATE)
  add_test(NAME zorvan_desktop_entry_valid
    COMMAND ${DESKTOP_FILE_VALIDATE} ${ZORVAN_PACKAGING_DIR}/${ZORVAN_APP_ID}.desktop)
  set_tests_properties(zorvan_desktop_entry_valid PROPERTIES LABELS unit TIMEOUT 60)
endif()
if(APPSTREAMCLI)
  add_test(NAME zorvan_appstream_valid
    COMMAND ${APPSTREAMCLI} validate --no-net --pedantic ${ZORVAN_PACKAGING_DIR}/${ZORVAN_APP_ID}.metainfo.xml)
  set_tests_properties(zorvan_appstream_valid PROPERTIES LABELS unit TIMEOUT 60)
endif()

set(CPACK_PACKAGE_NAME zorvan)
set(CPACK_PACKAGE_VENDOR "Zorvan developers")
set(CPACK_PACKAGE_VERSION ${ZORVAN_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "drum rhythm game for electronic drum kits")
set(CPACK_PACKAGE_DESCRIPTION "Play the drum part of songs on an electronic drum kit (MIDI or HID), the \
keyboard or the mouse while the chips scroll to the hit line; every hit is judged and every play's record \
kept. Comes with three demo songs; a chart editor can drive it in viewer mode.")
set(CPACK_PACKAGE_CONTACT "${ZORVAN_MAINTAINER}")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${ZORVAN_HOMEPAGE})
set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)
# The libraries the program links, as dpkg-shlibdeps finds them; the fonts it lays text out with; the
# drivers for OpenGL (software drawing included) as a recommendation.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "fonts-noto-cjk, fonts-ipaexfont-gothic, fonts-urw-base35, fonts-motoya-l-maruberi")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libgl1-mesa-dri")
include(CPack)
