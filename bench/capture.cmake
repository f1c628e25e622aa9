# Image data URL speed: a capture's bytes to a data URL and back.
add_executable(capture_bench ${CMAKE_CURRENT_LIST_DIR}/capture_bench.cpp)
target_link_libraries(capture_bench PRIVATE tess_app benchmark::benchmark tess_warnings)
