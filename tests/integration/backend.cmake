# The backend supervisor's integration tests: the real program, copied beside
# a native install of the demo backend, under Xvfb. The copy keeps the other
# tests' program (in the build folder) free of a native install.
if(TESS_WITH_GTK)
  include(${PROJECT_SOURCE_DIR}/demo/layout.cmake)
  set(TESS_BACKEND_IT_DIR ${PROJECT_BINARY_DIR}/backend-it)
  tess_native_layout(backend_it_layout ${TESS_BACKEND_IT_DIR} WITH_PROGRAM)

  tess_integration_tests(backend "TESS_BACKEND_PROGRAM=${TESS_BACKEND_IT_DIR}/tessellane-desktop")
endif()
