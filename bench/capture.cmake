# Image data URL speed: a capture's bytes to a data URL and back.
add_executable(capture_bench ${CMAKE_CURRENT_LIST_DIR}/capture_bench.cpp)
target_link_libraries(capture_bench PRIVATE tess_capture benchmark::benchmark tess_warnings)

# The screenshot watcher's CPU per poll over a folder of 10,000 screenshots.
add_executable(watcher_bench ${CMAKE_CURRENT_LIST_DIR}/watcher_bench.cpp)
target_link_libraries(watcher_bench PRIVATE tess_capture tess_test_support benchmark::benchmark tess_warnings)
