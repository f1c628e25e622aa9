# The screen captures in the real program under Xvfb: new screenshots become
# cards of the quick window, which copy to the clipboard and open the editor;
# the tray's check item writes settings.json.
if(TESS_WITH_GTK)
  tess_integration_tests(capture "TESS_PROGRAM=$<TARGET_FILE:tessellane-desktop>")
endif()
