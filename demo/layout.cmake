# The native install layout beside the program, as a packaged build ships it:
#   runtime/node        the Node.js runtime (here a link to the system's node)
#   backend/server.mjs  the web app's backend (the demo backend)
#   app/                the web app's page files (the demo page)
# Include this after the program target exists.
if(TARGET tessellane-desktop)
  find_program(TESS_NODE node REQUIRED)
  set(_tess_demo ${PROJECT_SOURCE_DIR}/demo)
  set(_tess_out $<TARGET_FILE_DIR:tessellane-desktop>)
  file(GLOB_RECURSE _tess_demo_files CONFIGURE_DEPENDS ${_tess_demo}/backend/* ${_tess_demo}/app/*)
  add_custom_command(
    OUTPUT ${PROJECT_BINARY_DIR}/demo-layout.stamp
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_tess_out}/runtime
    COMMAND ${CMAKE_COMMAND} -E create_symlink ${TESS_NODE} ${_tess_out}/runtime/node
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${_tess_out}/backend ${_tess_out}/app
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${_tess_demo}/backend ${_tess_out}/backend
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${_tess_demo}/app ${_tess_out}/app
    COMMAND ${CMAKE_COMMAND} -E touch ${PROJECT_BINARY_DIR}/demo-layout.stamp
    DEPENDS ${_tess_demo_files}
    COMMENT "Laying out the native backend beside the program")
  add_custom_target(tess_demo_layout ALL DEPENDS ${PROJECT_BINARY_DIR}/demo-layout.stamp)
  add_dependencies(tessellane-desktop tess_demo_layout)
endif()
