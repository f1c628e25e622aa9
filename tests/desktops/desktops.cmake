# One test per desktop session of the shared desktop kit (label "desktop"),
# skipped where the machine has no such desktop. A session runs in namespaces
# of its own, beside the other tests, but one session at a time.
foreach(kind IN ITEMS xfce gnome gnome-notray kde sway)
  add_test(NAME desktop_${kind} COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/desktops/run.sh ${kind}
           WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
  set_tests_properties(desktop_${kind} PROPERTIES LABELS desktop RESOURCE_LOCK desktop_session TIMEOUT 1200
                       SKIP_RETURN_CODE 77)
endforeach()
