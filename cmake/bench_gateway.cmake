# The gateway's in-process round trip against a real store; run by bench/gateway.sh.
add_executable(tarnwell_bench_gateway ${CMAKE_SOURCE_DIR}/bench/gateway/gateway_bench.cpp)
target_link_libraries(tarnwell_bench_gateway PRIVATE tarnwell_core)
set_target_properties(tarnwell_bench_gateway PROPERTIES RUNTIME_OUTPUT_DIRECTORY
  ${CMAKE_BINARY_DIR}/bench)
target_include_directories(tarnwell_bench_gateway PRIVATE ${CMAKE_SOURCE_DIR}/bench)
