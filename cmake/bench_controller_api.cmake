# The controller API with a stored configuration, on a free port; run by bench/controller_api.sh.
add_executable(tarnwell_bench_controller_api
  ${CMAKE_SOURCE_DIR}/bench/controller_api/bench_server.cpp)
target_link_libraries(tarnwell_bench_controller_api PRIVATE tarnwell_core)
set_target_properties(tarnwell_bench_controller_api PROPERTIES RUNTIME_OUTPUT_DIRECTORY
  ${CMAKE_BINARY_DIR}/bench)
