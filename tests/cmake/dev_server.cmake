# tarnwell-dev run as a real process in a temporary home. It binds the controller API's port as
# well, hence a network of its own.
file(GLOB DEV_SERVER_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/e2e/dev_server/*_test.cpp)
add_executable(tarnwell_dev_server_tests ${DEV_SERVER_TESTS})
target_include_directories(tarnwell_dev_server_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(tarnwell_dev_server_tests PRIVATE tarnwell_test_support GTest::gtest GTest::gtest_main)
target_compile_definitions(tarnwell_dev_server_tests PRIVATE
  TARNWELL_DEV_EXECUTABLE="$<TARGET_FILE:tarnwell-dev>")
add_dependencies(tarnwell_dev_server_tests tarnwell-dev tarnwell_own_network)
set_target_properties(tarnwell_dev_server_tests PROPERTIES
  CROSSCOMPILING_EMULATOR ${TARNWELL_OWN_NETWORK})
gtest_discover_tests(tarnwell_dev_server_tests DISCOVERY_TIMEOUT 60
  PROPERTIES ${TARNWELL_FIXED_PORT_PROPERTIES})
