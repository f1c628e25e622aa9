# The layers of src/ and what each may include, checked at every build:
#   platform  OS services                          includes platform
#   shell     the framework and its runtimes      includes shell, platform
#   common    what the subsystems share           includes common, shell, platform
#   backend   subsystem 2                         includes backend and the layers below
#   capture   subsystem 3                         includes capture and the layers below
#   main      subsystem 1 and the assembly        includes everything
# The subsystems and common include no GTK, GLib or WebKit header and no OS
# header: that is what lets the headless runtime test them.
#
# Used in two ways: include()d from the top CMakeLists.txt it adds the check
# as a step of every build; run with `cmake -DSOURCE_DIR=<src> -P` it checks.

if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.25)
  set(allowed_platform platform)
  set(allowed_shell shell platform)
  set(allowed_common common shell platform)
  set(allowed_backend backend common shell platform)
  set(allowed_capture capture common shell platform)
  set(allowed_main main backend capture common shell platform)
  set(portable_layers common backend capture main)
  # System headers that tie code to one platform or toolkit.
  set(system_pattern "^(gtk|gdk|glib|gio|webkit|webkit2|jsc|X11|sys|linux)/|^(unistd|fcntl|dirent|spawn|signal|pthread|dlfcn|glib|gtk)\\.h$")

  set(problems)
  foreach(layer platform shell common backend capture main)
    file(GLOB_RECURSE files ${SOURCE_DIR}/${layer}/*.h ${SOURCE_DIR}/${layer}/*.cpp)
    foreach(file IN LISTS files)
      file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
      foreach(line IN LISTS includes)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"].*" "\\1" header "${line}")
        file(RELATIVE_PATH where ${SOURCE_DIR} ${file})
        if(line MATCHES "\"")
          string(REGEX MATCH "^[a-z]+" target_layer "${header}")
          if(target_layer AND EXISTS ${SOURCE_DIR}/${target_layer} AND NOT target_layer IN_LIST allowed_${layer})
            list(APPEND problems "src/${where}: ${layer} may not include \"${header}\"")
          endif()
        elseif(layer IN_LIST portable_layers AND header MATCHES "${system_pattern}")
          list(APPEND problems "src/${where}: ${layer} may not include the system header <${header}>")
        endif()
      endforeach()
    endforeach()
  endforeach()
  if(problems)
    list(JOIN problems "\n  " text)
    message(FATAL_ERROR "Includes that run the wrong way between the layers of src/:\n  ${text}")
  endif()
  return()
endif()

file(GLOB_RECURSE TESS_LAYER_FILES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/*.h ${PROJECT_SOURCE_DIR}/src/*.cpp)
add_custom_command(
  OUTPUT ${PROJECT_BINARY_DIR}/layers.checked
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}/src -P ${CMAKE_CURRENT_LIST_FILE}
  COMMAND ${CMAKE_COMMAND} -E touch ${PROJECT_BINARY_DIR}/layers.checked
  DEPENDS ${TESS_LAYER_FILES} ${CMAKE_CURRENT_LIST_FILE}
  COMMENT "Checking the includes between the layers of src/"
  VERBATIM)
add_custom_target(tess_check_layers ALL DEPENDS ${PROJECT_BINARY_DIR}/layers.checked)
# The libraries build only once their layers are in order.
foreach(library IN ITEMS tess_platform tess_shell tess_common tess_backend tess_capture tess_main)
  add_dependencies(${library} tess_check_layers)
endforeach()
