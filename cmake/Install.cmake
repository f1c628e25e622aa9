# What `cmake --install` lays out (under CMAKE_INSTALL_PREFIX, /usr/local by default):
#   lib/tessellane-desktop/tessellane-desktop   the program; the native backend's
#                                                runtime/, backend/ and app/ go beside it
#   bin/tessellane-desktop                      a link to it, for the desktop entry and the path
#   share/applications/dev.mirolde.tessellane.desktop
#   share/icons/hicolor/<size>/apps/dev.mirolde.tessellane.png
# The desktop entry, the icons and the windows' application id share the
# program's identifier, so desktops show its name and icon and find its launcher.
include(GNUInstallDirs)
set(TESS_APP_ID dev.mirolde.tessellane)
set(TESS_PROGRAM_DIR ${CMAKE_INSTALL_LIBDIR}/tessellane-desktop)

install(TARGETS tessellane-desktop RUNTIME DESTINATION ${TESS_PROGRAM_DIR})
# Relative, so that the installed tree can be moved (DESTDIR, packages).
file(RELATIVE_PATH TESS_LINK_TARGET /${CMAKE_INSTALL_BINDIR} /${TESS_PROGRAM_DIR}/tessellane-desktop)
install(CODE "
  set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/tessellane-desktop\")
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  file(REMOVE \"\${link}\")
  file(CREATE_LINK \"${TESS_LINK_TARGET}\" \"\${link}\" SYMBOLIC)
  message(STATUS \"Installing: \${link}\")")

install(FILES ${PROJECT_SOURCE_DIR}/desktop/${TESS_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size IN ITEMS 32 128 256)
  install(FILES ${PROJECT_SOURCE_DIR}/icons/${size}x${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME ${TESS_APP_ID}.png)
endforeach()
