# One test per desktop session of the shared desktop kit (label "desktop");
# scripts/desktop-test.sh runs them, scripts/test.sh leaves them out.
foreach(kind IN ITEMS xfce gnome gnome-notray kde sway)
  add_test(NAME desktop_${kind} COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/desktops/run.sh ${kind}
           WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
  set_tests_properties(desktop_${kind} PROPERTIES LABELS desktop RUN_SERIAL TRUE TIMEOUT 900)
endforeach()
