# The page-to-back-end round trip through the WebKit channel against a bare WebKit view; run by
# bench/channel.sh. Shares the GUI tests' fake tray watcher and helpers.
add_executable(tarnwell_bench_channel ${CMAKE_SOURCE_DIR}/bench/channel/channel_bench.cpp
  ${CMAKE_SOURCE_DIR}/tests/shell/support/fake_watcher.cpp
  ${CMAKE_SOURCE_DIR}/tests/shell/support/gui.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/temp_home.cpp)
target_include_directories(tarnwell_bench_channel PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/bench)
target_link_libraries(tarnwell_bench_channel PRIVATE tarnwell_gui)
set_target_properties(tarnwell_bench_channel PROPERTIES RUNTIME_OUTPUT_DIRECTORY
  ${CMAKE_BINARY_DIR}/bench)
