# End-to-end runs: the real programs, a real browser and the app's own web engine, against a
# communicator of their own.

# The communicator the end-to-end runs configure: a test program, never installed.
add_executable(tarnwell-test-communicator
  ${CMAKE_CURRENT_SOURCE_DIR}/e2e/test_communicator_program/main.cpp)
target_include_directories(tarnwell-test-communicator PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(tarnwell-test-communicator PRIVATE tarnwell_test_communicator)
