# Whole-process benchmark: bench/startup.mjs compares the shell's fixture
# program and the program itself with raw_webkit, a minimal WebKitGTK program
# on the same pages (its header says how to run it).
#   scripts/with-display.sh node bench/startup.mjs BUILD_DIR [--runs N] [--rest S] [--part 1|2]
if(TESS_WITH_GTK)
  add_executable(raw_webkit ${CMAKE_CURRENT_LIST_DIR}/raw_webkit.c)
  target_link_libraries(raw_webkit PRIVATE PkgConfig::GTK tess_warnings)
endif()
