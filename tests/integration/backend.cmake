# The backend supervisor's integration tests: the real program, copied beside
# a native install of the demo backend, under Xvfb. The copy keeps the other
# tests' program (in the build folder) free of a native install.
if(TESS_WITH_GTK AND TARGET tessellane-desktop)
  include(${PROJECT_SOURCE_DIR}/demo/layout.cmake)
  set(TESS_BACKEND_IT_DIR ${PROJECT_BINARY_DIR}/backend-it)
  tess_native_layout(backend_it_layout ${TESS_BACKEND_IT_DIR} WITH_PROGRAM)

  file(GLOB BACKEND_INTEGRATION_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/backend_*.test.mjs)
  foreach(test_file IN LISTS BACKEND_INTEGRATION_TESTS)
    get_filename_component(test_name ${test_file} NAME_WE)
    add_test(NAME integration_${test_name} COMMAND node --test ${test_file} WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
    set_tests_properties(integration_${test_name} PROPERTIES
      LABELS integration RUN_SERIAL TRUE TIMEOUT 300
      ENVIRONMENT "TESS_BACKEND_PROGRAM=${TESS_BACKEND_IT_DIR}/tessellane-desktop")
  endforeach()
endif()
