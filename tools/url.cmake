# The URL parser's conformance runner over the shared URL test data.

add_executable(url-wpt ${CMAKE_CURRENT_LIST_DIR}/url_wpt.cpp)
target_link_libraries(url-wpt PRIVATE tess_shell nlohmann_json::nlohmann_json tess_warnings)

# Exit 77 (missing data file) reports the test as skipped.
add_test(NAME url_wpt
         COMMAND url-wpt ${PROJECT_SOURCE_DIR}/../shared/testdata/wpt-url/urltestdata.json)
set_tests_properties(url_wpt PROPERTIES LABELS unit SKIP_RETURN_CODE 77)
