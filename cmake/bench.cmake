# Benchmarks, run by bench/run.sh (`make bench`). Each lands in build/bench and sees bench/ for
# its shared figures; the GUI ones share the GUI tests' helpers.
function(tarnwell_bench name)
  cmake_parse_arguments(BENCH "" "" "SOURCES;LIBRARIES" ${ARGN})
  add_executable(${name} ${BENCH_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/bench)
  target_link_libraries(${name} PRIVATE ${BENCH_LIBRARIES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

# The page-to-back-end round trip through the WebKit channel against a bare WebKit view.
tarnwell_bench(tarnwell_bench_channel SOURCES ${CMAKE_SOURCE_DIR}/bench/channel/channel_bench.cpp
  LIBRARIES tarnwell_gui_test_support tarnwell_test_support)
# The controller API with a stored configuration, on a free port.
tarnwell_bench(tarnwell_bench_controller_api
  SOURCES ${CMAKE_SOURCE_DIR}/bench/controller_api/bench_server.cpp
  LIBRARIES tarnwell_test_support)
# New connections to the controller API: the owner check's cost, answers under slow clients.
tarnwell_bench(tarnwell_bench_controller_connections
  SOURCES ${CMAKE_SOURCE_DIR}/bench/controller_api/connection_bench.cpp
  LIBRARIES tarnwell_test_support)
# The gateway's in-process round trip against a real store.
tarnwell_bench(tarnwell_bench_gateway SOURCES ${CMAKE_SOURCE_DIR}/bench/gateway/gateway_bench.cpp
  LIBRARIES tarnwell_core)
# One group fetch against the test communicator next to a bare gRPC client.
tarnwell_bench(tarnwell_bench_group_fetch
  SOURCES ${CMAKE_SOURCE_DIR}/bench/group_fetch/group_fetch_bench.cpp
  LIBRARIES tarnwell_core tarnwell_test_communicator)
# The shell's idle footprint and show times.
tarnwell_bench(tarnwell_bench_shell SOURCES ${CMAKE_SOURCE_DIR}/bench/shell/shell_bench.cpp
  LIBRARIES tarnwell_gui_test_support tarnwell_test_support)
# Cold start and memory of the program against a minimal GTK + WebKit program answering HTTP.
tarnwell_bench(tarnwell_bench_startup_baseline SOURCES ${CMAKE_SOURCE_DIR}/bench/startup/baseline.cpp
  LIBRARIES PkgConfig::GTK3 PkgConfig::WEBKIT)
tarnwell_bench(tarnwell_bench_startup SOURCES ${CMAKE_SOURCE_DIR}/bench/startup/startup_bench.cpp
  LIBRARIES tarnwell_gui_test_support tarnwell_test_support)
# Save time and memory at 1,000 and 100,000 configurations with readers running.
tarnwell_bench(tarnwell_bench_store_saves
  SOURCES ${CMAKE_SOURCE_DIR}/bench/store_saves/store_saves_bench.cpp LIBRARIES tarnwell_core)
# The PKCS#11 page with many tools in the app's web engine (bench/page.sh compares the counts).
tarnwell_bench(tarnwell_bench_page_webkit SOURCES ${CMAKE_SOURCE_DIR}/bench/page/webkit_page_bench.cpp
  LIBRARIES tarnwell_gui_test_support tarnwell_test_support)
