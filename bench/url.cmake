# URL parse + serialise speed over the shared URL test inputs.
add_executable(url_bench ${CMAKE_CURRENT_LIST_DIR}/url_bench.cpp)
target_link_libraries(url_bench PRIVATE tess_shell benchmark::benchmark nlohmann_json::nlohmann_json tess_warnings)
target_compile_definitions(url_bench PRIVATE
  URL_TEST_DATA_DEFAULT="${PROJECT_SOURCE_DIR}/../shared/testdata/wpt-url/urltestdata.json")
