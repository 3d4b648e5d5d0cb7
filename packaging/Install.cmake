# Install rules and the Debian package (cpack -G DEB in the build folder).
# Included at the end of the top CMakeLists.txt, when every target exists.
include(GNUInstallDirs)

set(ZVK_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})
set(ZVK_PACKAGING_OUT ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${ZVK_PACKAGING_OUT})

install(TARGETS zvkmorvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The service program lands in its own change; the unit, its manual page and
# the maintainer scripts are for it already.
if(TARGET zvkdvorbackup)
  install(TARGETS zvkdvorbackup RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # Prometheus' alert rules for the metrics the service writes, and a Grafana dashboard of them.
  install(FILES ${ZVK_PACKAGING_DIR}/prometheus/zvkdvorbackup-alerts.yml ${ZVK_PACKAGING_DIR}/prometheus/zvkdvorbackup-dashboard.json
    DESTINATION ${CMAKE_INSTALL_DATADIR}/zvkmorvane)
endif()

# Debian's systemd looks for packaged units in /lib/systemd/system.
install(FILES ${ZVK_PACKAGING_DIR}/ZVKDVORBACKUP.service DESTINATION /lib/systemd/system)

install(FILES ${ZVK_PACKAGING_DIR}/zvkmorvane.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# The PNG is rendered from the SVG (rsvg-convert -w 48 -h 48) and kept beside
# it, so building needs no image tools.
install(FILES ${ZVK_PACKAGING_DIR}/icons/zvkmorvane.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${ZVK_PACKAGING_DIR}/icons/zvkmorvane-48.png
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/48x48/apps RENAME zvkmorvane.png)

# Manual pages and the changelog are installed compressed, without a time
# stamp inside (gzip -n), so the same sources give the same package.
set(ZVK_PACKAGE_CONTACT "ZVKMorvane maintainers <maintainers@users.noreply.c-seed-1c00d656.example>")
# The changelog's date is the last commit's (SOURCE_DATE_EPOCH when the caller
# sets it, as Debian's tools do), never the time of configuration.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND git -C ${CMAKE_SOURCE_DIR} log -1 --format=%ct
    OUTPUT_VARIABLE ZVK_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE ZVK_GIT_RESULT)
  if(ZVK_GIT_RESULT EQUAL 0 AND ZVK_SOURCE_DATE_EPOCH)
    set(ENV{SOURCE_DATE_EPOCH} ${ZVK_SOURCE_DATE_EPOCH})
  endif()
endif()
# The commit the sources come from, named in the version's changelog entry.
execute_process(COMMAND git -C ${CMAKE_SOURCE_DIR} log -1 --format=%h
  OUTPUT_VARIABLE ZVK_COMMIT OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(ZVK_COMMIT)
  set(ZVK_CHANGELOG_SOURCE "Built from commit ${ZVK_COMMIT}.")
else()
  set(ZVK_CHANGELOG_SOURCE "Built from sources without their history.")
endif()
# cpack runs in a process of its own: the package's file times come from the
# same moment (the tar members' times are clamped to SOURCE_DATE_EPOCH), so
# two runs on the same build give the same bytes.
set(ZVK_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
configure_file(${ZVK_PACKAGING_DIR}/CPackProject.cmake.in ${ZVK_PACKAGING_OUT}/CPackProject.cmake @ONLY)
# string(TIMESTAMP) takes SOURCE_DATE_EPOCH from the environment; %a and %b
# are the English names that Debian's changelog asks for.
string(TIMESTAMP ZVK_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
# The service's page gets its OPTIONS from the program's own options table.
if(TARGET zvk_manual_page)
  configure_file(${ZVK_PACKAGING_DIR}/zvkdvorbackup.8.in ${ZVK_PACKAGING_OUT}/zvkdvorbackup.8.page @ONLY)
  add_custom_command(OUTPUT ${ZVK_PACKAGING_OUT}/zvkdvorbackup.8
    COMMAND zvk_manual_page ${ZVK_PACKAGING_OUT}/zvkdvorbackup.8.page ${ZVK_PACKAGING_OUT}/zvkdvorbackup.8
    DEPENDS zvk_manual_page ${ZVK_PACKAGING_OUT}/zvkdvorbackup.8.page
    VERBATIM)
else()
  configure_file(${ZVK_PACKAGING_DIR}/zvkdvorbackup.8.in ${ZVK_PACKAGING_OUT}/zvkdvorbackup.8 @ONLY)
endif()
configure_file(${ZVK_PACKAGING_DIR}/zvkmorvane.1.in ${ZVK_PACKAGING_OUT}/zvkmorvane.1 @ONLY)
configure_file(${ZVK_PACKAGING_DIR}/debian/changelog.in ${ZVK_PACKAGING_OUT}/changelog @ONLY)
set(ZVK_GZIPPED)
foreach(f zvkdvorbackup.8 zvkmorvane.1 changelog)
  add_custom_command(OUTPUT ${ZVK_PACKAGING_OUT}/${f}.gz
    COMMAND gzip -9 -n -c ${ZVK_PACKAGING_OUT}/${f} > ${ZVK_PACKAGING_OUT}/${f}.gz
    DEPENDS ${ZVK_PACKAGING_OUT}/${f}
    VERBATIM)
  list(APPEND ZVK_GZIPPED ${ZVK_PACKAGING_OUT}/${f}.gz)
endforeach()
add_custom_target(zvk_packaging_files ALL DEPENDS ${ZVK_GZIPPED})
install(FILES ${ZVK_PACKAGING_OUT}/zvkdvorbackup.8.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man8)
install(FILES ${ZVK_PACKAGING_OUT}/zvkmorvane.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${ZVK_PACKAGING_OUT}/changelog.gz ${ZVK_PACKAGING_DIR}/debian/copyright
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

include(${ZVK_PACKAGING_DIR}/Package.cmake)
