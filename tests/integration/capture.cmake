# The screen captures in the real program under Xvfb: new screenshots become
# cards of the quick window, which copy to the clipboard and open the editor;
# the tray's check item writes settings.json.
if(TESS_WITH_GTK AND TARGET tessellane-desktop)
  file(GLOB CAPTURE_INTEGRATION_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/capture_*.test.mjs)
  foreach(test_file IN LISTS CAPTURE_INTEGRATION_TESTS)
    get_filename_component(test_name ${test_file} NAME_WE)
    add_test(NAME integration_${test_name} COMMAND node --test ${test_file} WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
    set_tests_properties(integration_${test_name} PROPERTIES
      LABELS integration RUN_SERIAL TRUE TIMEOUT 300
      ENVIRONMENT "TESS_PROGRAM=$<TARGET_FILE:tessellane-desktop>")
  endforeach()
endif()
