# The native install layout, as a packaged program ships it:
#   <folder>/runtime/node        the Node.js runtime (here a link to the system's node)
#   <folder>/backend/server.mjs  the web app's backend (the demo backend)
#   <folder>/app/                the web app's page files (the demo page)
#
# tess_native_layout(<target> <folder> [WITH_PROGRAM])
#   makes <target> (built by ALL) lay the install out in <folder>; WITH_PROGRAM
#   also copies the program there, so that it finds the install beside itself.
#   Beside the program's own build folder: tess_native_layout(tess_demo_layout ${PROJECT_BINARY_DIR})
find_program(TESS_NODE node REQUIRED)

function(tess_native_layout target folder)
  cmake_parse_arguments(PARSE_ARGV 2 arg "WITH_PROGRAM" "" "")
  set(demo ${PROJECT_SOURCE_DIR}/demo)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${demo}/backend/* ${demo}/app/*)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}.stamp)
  set(program_steps)
  set(program_deps)
  if(arg_WITH_PROGRAM)
    set(program_steps COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:tessellane-desktop> ${folder}/)
    set(program_deps tessellane-desktop)
  endif()
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}/runtime
    COMMAND ${CMAKE_COMMAND} -E create_symlink ${TESS_NODE} ${folder}/runtime/node
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${folder}/backend ${folder}/app
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${demo}/backend ${folder}/backend
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${demo}/app ${folder}/app
    ${program_steps}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${sources} ${program_deps}
    COMMENT "Laying out the native backend in ${folder}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${stamp})
endfunction()
