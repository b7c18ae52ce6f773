# Cold start and memory of the program against a minimal GTK + WebKit program answering HTTP;
# run by bench/startup.sh.
add_executable(tarnwell_bench_startup_baseline ${CMAKE_SOURCE_DIR}/bench/startup/baseline.cpp)
target_link_libraries(tarnwell_bench_startup_baseline PRIVATE PkgConfig::GTK3 PkgConfig::WEBKIT)

add_executable(tarnwell_bench_startup ${CMAKE_SOURCE_DIR}/bench/startup/startup_bench.cpp
  ${CMAKE_SOURCE_DIR}/tests/shell/support/fake_watcher.cpp)
target_include_directories(tarnwell_bench_startup PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/bench)
target_link_libraries(tarnwell_bench_startup PRIVATE PkgConfig::GTK3)

set_target_properties(tarnwell_bench_startup_baseline tarnwell_bench_startup PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
