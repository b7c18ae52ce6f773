# The controller API's start-up on the product's port: a binary of its own, so that only these
# tests take the port's lock.
add_executable(tarnwell_controller_port_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/e2e/controller_port/spawn_controller_server_test.cpp)
target_include_directories(tarnwell_controller_port_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(tarnwell_controller_port_tests PRIVATE
  tarnwell_test_support GTest::gtest GTest::gtest_main)
gtest_discover_tests(tarnwell_controller_port_tests DISCOVERY_TIMEOUT 60
  PROPERTIES RESOURCE_LOCK tarnwell_port)
