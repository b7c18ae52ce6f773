# `make install` and `make package` (a Debian package): the program, its menu and autostart
# entries, the icon, and the sudoers rule for the emulators' system commands.
include(GNUInstallDirs)
set(TARNWELL_PACKAGING ${CMAKE_SOURCE_DIR}/packaging)

# The target is defined by shell.cmake, which is read after this file, hence the deferred call;
# installed as a target, it is stripped in the package (CPACK_STRIP_FILES) and by --strip.
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR}
  CALL install TARGETS tarnwell RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The gRPC module, where the program's run path looks for it.
install(TARGETS tarnwell_grpc LIBRARY DESTINATION lib/tarnwell)
install(FILES ${TARNWELL_PACKAGING}/applications/tarnwell.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${TARNWELL_PACKAGING}/icons/tarnwell.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps)
install(FILES ${TARNWELL_PACKAGING}/icons/tarnwell.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# sudo and the desktop's session read these only at these places, whatever the prefix.
install(FILES ${TARNWELL_PACKAGING}/autostart/tarnwell.desktop DESTINATION /etc/xdg/autostart)
# sudo ignores a sudoers file that is writable by anyone but root.
install(FILES ${TARNWELL_PACKAGING}/sudoers.d/tarnwell DESTINATION /etc/sudoers.d
        PERMISSIONS OWNER_READ GROUP_READ)

# `make package` builds only the program before CPack installs it, not every test as well.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${TARNWELL_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${TARNWELL_VERSION})
set(CPACK_PACKAGE_CONTACT "Tarnwell maintainers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Tray application for the local threshold-signing interfaces")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The libraries the program and its gRPC module link are found by dpkg-shlibdeps, as Debian's
# own packages do, so each release's package names the library packages of that release. Only
# what no binary links is named here: sudo, for the emulators' system commands.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "sudo")
# Without usbip and pcscd only the FIDO and PC/SC emulators cannot start.
# pcscd reaches the card emulator only through the virtual reader driver of vsmartcard-vpcd.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "usbip, pcscd, vsmartcard-vpcd")
configure_file(${TARNWELL_PACKAGING}/debian/conffiles.in ${CMAKE_BINARY_DIR}/debian/conffiles @ONLY)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${CMAKE_BINARY_DIR}/debian/conffiles ${TARNWELL_PACKAGING}/debian/postinst)
include(CPack)
