# The controller API's start-up on the product's port: a binary of its own, run in a network of
# its own.
add_executable(tarnwell_controller_port_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/e2e/controller_port/spawn_controller_server_test.cpp)
target_include_directories(tarnwell_controller_port_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(tarnwell_controller_port_tests PRIVATE
  tarnwell_test_support GTest::gtest GTest::gtest_main)
set_target_properties(tarnwell_controller_port_tests PROPERTIES
  CROSSCOMPILING_EMULATOR ${TARNWELL_OWN_NETWORK})
add_dependencies(tarnwell_controller_port_tests tarnwell_own_network)
gtest_discover_tests(tarnwell_controller_port_tests DISCOVERY_TIMEOUT 60
  PROPERTIES ${TARNWELL_FIXED_PORT_PROPERTIES})
