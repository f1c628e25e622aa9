# The program's own integration tests: the real tessellane-desktop under Xvfb,
# showing a fixture web app on localhost:4370 through its page bridge.
if(TESS_WITH_GTK AND TARGET tessellane-desktop)
  file(GLOB APP_INTEGRATION_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/app_*.test.mjs)
  foreach(test_file IN LISTS APP_INTEGRATION_TESTS)
    get_filename_component(test_name ${test_file} NAME_WE)
    add_test(NAME integration_${test_name} COMMAND node --test ${test_file} WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
    set_tests_properties(integration_${test_name} PROPERTIES
      LABELS integration RUN_SERIAL TRUE TIMEOUT 300
      ENVIRONMENT "TESS_PROGRAM=$<TARGET_FILE:tessellane-desktop>")
  endforeach()
endif()
