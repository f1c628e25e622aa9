# URL parser fuzz target: whatever parses must serialise to a fixed point.
# The parser sources are compiled in here with coverage instrumentation.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  if(NOT TARGET PkgConfig::ICU)
    pkg_check_modules(ICU REQUIRED IMPORTED_TARGET GLOBAL icu-uc)
  endif()
  add_executable(url_fuzz ${CMAKE_CURRENT_LIST_DIR}/url_fuzz.cpp
    ${PROJECT_SOURCE_DIR}/src/shell/url.cpp ${PROJECT_SOURCE_DIR}/src/shell/url_host.cpp)
  target_include_directories(url_fuzz PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(url_fuzz PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
  target_link_options(url_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(url_fuzz PRIVATE PkgConfig::ICU tess_warnings)
else()
  message(WARNING "url_fuzz needs clang++ (-DCMAKE_CXX_COMPILER=clang++); not built")
endif()
