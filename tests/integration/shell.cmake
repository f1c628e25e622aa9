# The shell's integration tests: a small program on the real framework and the
# GTK runtime (shell_fixture), driven under Xvfb by node --test files.
if(TESS_WITH_GTK AND TARGET tess_shell_gtk)
  add_executable(shell_fixture ${CMAKE_CURRENT_LIST_DIR}/shell_fixture.cpp)
  target_link_libraries(shell_fixture PRIVATE tess_shell tess_shell_gtk tess_warnings)

  file(GLOB SHELL_INTEGRATION_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/shell_*.test.mjs)
  foreach(test_file IN LISTS SHELL_INTEGRATION_TESTS)
    get_filename_component(test_name ${test_file} NAME_WE)
    add_test(NAME integration_${test_name} COMMAND node --test ${test_file} WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
    set_tests_properties(integration_${test_name} PROPERTIES
      LABELS integration RUN_SERIAL TRUE TIMEOUT 300
      ENVIRONMENT "TESS_SHELL_FIXTURE=$<TARGET_FILE:shell_fixture>")
  endforeach()
endif()
