# The shell's idle footprint and show times; run by bench/shell.sh. Shares the GUI tests' fake
# tray watcher and helpers.
add_executable(tarnwell_bench_shell ${CMAKE_SOURCE_DIR}/bench/shell/shell_bench.cpp
  ${CMAKE_SOURCE_DIR}/tests/shell/support/fake_watcher.cpp
  ${CMAKE_SOURCE_DIR}/tests/shell/support/gui.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/temp_home.cpp)
target_include_directories(tarnwell_bench_shell PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/bench)
target_link_libraries(tarnwell_bench_shell PRIVATE tarnwell_gui)
set_target_properties(tarnwell_bench_shell PROPERTIES RUNTIME_OUTPUT_DIRECTORY
  ${CMAKE_BINARY_DIR}/bench)
