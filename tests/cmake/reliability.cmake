# Crash safety and load: each runs real servers (tarnwell-dev, or the controller API in process)
# and so gets a binary of its own. Whatever runs tarnwell-dev runs in a network of its own,
# since it binds the controller API's fixed port.
set(RELIABILITY_DIR ${CMAKE_CURRENT_SOURCE_DIR}/e2e/reliability)
add_library(tarnwell_reliability_support STATIC
  ${RELIABILITY_DIR}/counter_configuration.cpp
  ${RELIABILITY_DIR}/dev_server_process.cpp)
target_include_directories(tarnwell_reliability_support PUBLIC ${RELIABILITY_DIR})
target_link_libraries(tarnwell_reliability_support PUBLIC tarnwell_test_support GTest::gtest_main)

# Everything that runs tarnwell-dev.
add_executable(tarnwell_dev_reliability_tests ${RELIABILITY_DIR}/crash_safety_test.cpp
               ${RELIABILITY_DIR}/dev_server_hostile_input_test.cpp)
target_link_libraries(tarnwell_dev_reliability_tests PRIVATE tarnwell_reliability_support)
target_compile_definitions(tarnwell_dev_reliability_tests PRIVATE
                           TARNWELL_DEV_BINARY="$<TARGET_FILE:tarnwell-dev>")
add_dependencies(tarnwell_dev_reliability_tests tarnwell-dev tarnwell_own_network)
set_target_properties(tarnwell_dev_reliability_tests PROPERTIES
  CROSSCOMPILING_EMULATOR ${TARNWELL_OWN_NETWORK})
gtest_discover_tests(tarnwell_dev_reliability_tests DISCOVERY_TIMEOUT 60
                     PROPERTIES ${TARNWELL_FIXED_PORT_PROPERTIES} TIMEOUT 120)

# The controller API in process under load while saves run through the gateway. Its request
# count comes from TARNWELL_LOAD_REQUESTS (a million when unset).
add_executable(tarnwell_load_tests ${RELIABILITY_DIR}/controller_load_test.cpp)
target_link_libraries(tarnwell_load_tests PRIVATE tarnwell_reliability_support)
gtest_discover_tests(tarnwell_load_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
