# The Debian package: zvkmorvane_<version>_amd64.deb (version 6.1.<n>, cmake/Version.cmake).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zvkmorvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${ZVK_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "administration and scheduled backups of Firebird databases")
# The summary above is the first line; this is the long description.
set(CPACK_PACKAGE_DESCRIPTION "The window zvkmorvane keeps connection profiles of Firebird databases,
backup profiles, scheduled backup tasks and the mail account for failure
notices, and runs a backup at once. The service zvkdvorbackup (systemd unit
ZVKDVORBACKUP.service) runs the scheduled backups with gbak, with a test
restore, a ZIP archive, a verified copy and the days of history kept.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

# Library dependencies from what the programs link (dpkg-shlibdeps), plus what
# is loaded or run at run time: gbak, the embedded engine (the test restore
# writes a local database file, which needs the engine or a server on this
# machine), Qt's platform plugins and Qt's own Portuguese texts. The databases
# may live on another machine: the server is only a suggestion. passwd makes
# the administrators' group.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "firebird3.0-utils, firebird3.0-server-core, qt6-qpa-plugins, qt6-translations-l10n, passwd")
# age encrypts the archives of a profile with recipients, rclone makes its
# offsite copies: a profile without either never runs them.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "age, rclone")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "firebird3.0-server")

set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${ZVK_PACKAGING_DIR}/debian/postinst
  ${ZVK_PACKAGING_DIR}/debian/prerm
  ${ZVK_PACKAGING_DIR}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Folders 0755 whatever the umask of whoever builds.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_PROJECT_CONFIG_FILE ${ZVK_PACKAGING_OUT}/CPackProject.cmake)

include(CPack)
