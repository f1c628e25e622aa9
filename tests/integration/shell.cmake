# The shell's integration tests: a small program on the real framework and the
# GTK runtime (shell_fixture), driven under Xvfb by node --test files.
if(TESS_WITH_GTK)
  add_executable(shell_fixture ${CMAKE_CURRENT_LIST_DIR}/shell_fixture.cpp)
  target_link_libraries(shell_fixture PRIVATE tess_shell tess_shell_gtk tess_warnings)

  tess_integration_tests(shell "TESS_SHELL_FIXTURE=$<TARGET_FILE:shell_fixture>")
endif()
