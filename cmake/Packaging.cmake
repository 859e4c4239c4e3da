# Installing Drovik2 and building its Debian package (cpack -G DEB in the
# build folder).
#
# Drovik2, drovik2-cli and Orvex.wfx go into a program folder of their own,
# lib/drovik2, since the program loads the plugin from its own folder; links
# in bin put both programs on PATH (the programs resolve the link through
# /proc/self/exe, so the plugin is found beside the real file). Tests,
# benchmarks and the device simulator are not installed.
set(DROVIK_APP_ID org.drovik.Drovik2)
set(DROVIK_PROGRAM_DIR lib/drovik2)

install(TARGETS Drovik2 drovik2-cli RUNTIME DESTINATION ${DROVIK_PROGRAM_DIR})
install(TARGETS orvex_wfx LIBRARY DESTINATION ${DROVIK_PROGRAM_DIR})
foreach(program Drovik2 drovik2-cli)
  install(CODE "
    set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/${program}\")
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
    message(STATUS \"Installing: \${link}\")
    file(CREATE_LINK ../${DROVIK_PROGRAM_DIR}/${program} \"\${link}\" SYMBOLIC)")
endforeach()

set(DROVIK_PACKAGING ${CMAKE_SOURCE_DIR}/packaging)
install(FILES ${DROVIK_PACKAGING}/${DROVIK_APP_ID}.desktop DESTINATION share/applications)
install(FILES ${DROVIK_PACKAGING}/${DROVIK_APP_ID}.metainfo.xml DESTINATION share/metainfo)
install(FILES ${DROVIK_PACKAGING}/${DROVIK_APP_ID}.svg DESTINATION share/icons/hicolor/scalable/apps)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME drovik2)
set(CPACK_PACKAGE_VENDOR "Drovik2 developers")
set(CPACK_PACKAGE_CONTACT "Drovik2 developers <drovik2@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop client for the Cydia repositories of jailbroken iPhones")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The summary above is the Description's first line; this is the rest.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Drovik II keeps a list of Cydia-style APT repositories, refreshes their
package indexes into a searchable catalogue, downloads .deb files with their
dependencies and copies them onto a jailbroken iPhone or iPod touch over AFC.
It includes drovik2-cli, the same work without a window, and Orvex.wfx, a WFX
file-system plugin for the device.")
# The libraries the programs link (Qt, SQLite, curl, zlib, bzip2, libsecret
# and whatever else) are read from the files by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Orvex.wfx loads the device libraries at run time, by these packages' file
# names; usbmuxd is the daemon that reaches a phone on USB.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libimobiledevice6, libusbmuxd6, libplist3, usbmuxd")
include(CPack)
