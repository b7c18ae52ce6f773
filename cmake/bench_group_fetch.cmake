# One group fetch against the test communicator next to a bare gRPC client; run by
# bench/group_fetch.sh.
add_executable(tarnwell_bench_group_fetch ${CMAKE_SOURCE_DIR}/bench/group_fetch/group_fetch_bench.cpp)
target_link_libraries(tarnwell_bench_group_fetch PRIVATE tarnwell_core tarnwell_test_communicator)
set_target_properties(tarnwell_bench_group_fetch PROPERTIES RUNTIME_OUTPUT_DIRECTORY
  ${CMAKE_BINARY_DIR}/bench)
target_include_directories(tarnwell_bench_group_fetch PRIVATE ${CMAKE_SOURCE_DIR}/bench)
