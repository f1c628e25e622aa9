# The program's own integration tests: the real tessellane-desktop under Xvfb,
# showing a fixture web app on 127.0.0.1:4370 through its page bridge.
if(TESS_WITH_GTK)
  tess_integration_tests(app "TESS_PROGRAM=$<TARGET_FILE:tessellane-desktop>")
endif()
