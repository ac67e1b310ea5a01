# Refreshes the desktop's caches of file types, desktop entries and icons under MORVANE_SHARE
# (the installed share folder) after an install or uninstall. Skipped while a package is
# staged into DESTDIR, and for every tool that is not there. The caches are the tools' own
# files, not part of what the install lists.
if(NOT "$ENV{DESTDIR}" STREQUAL "" OR NOT MORVANE_SHARE)
  return()
endif()
find_program(morvane_umd update-mime-database)
find_program(morvane_udd update-desktop-database)
find_program(morvane_gic gtk-update-icon-cache)
if(morvane_umd AND IS_DIRECTORY "${MORVANE_SHARE}/mime")
  execute_process(COMMAND "${morvane_umd}" "${MORVANE_SHARE}/mime")
endif()
if(morvane_udd AND IS_DIRECTORY "${MORVANE_SHARE}/applications")
  execute_process(COMMAND "${morvane_udd}" -q "${MORVANE_SHARE}/applications")
endif()
if(morvane_gic AND EXISTS "${MORVANE_SHARE}/icons/hicolor/index.theme")
  execute_process(COMMAND "${morvane_gic}" -q -t "${MORVANE_SHARE}/icons/hicolor")
endif()
