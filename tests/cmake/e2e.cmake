# End-to-end runs: the real programs, a real browser and the app's own web engine, against a
# communicator of their own.

# The communicator the end-to-end runs configure: a test program, never installed.
add_executable(tarnwell-test-communicator
  ${CMAKE_CURRENT_SOURCE_DIR}/e2e/test_communicator_program/main.cpp)
target_include_directories(tarnwell-test-communicator PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(tarnwell-test-communicator PRIVATE tarnwell_test_communicator)

# A user configures PKCS#11 for a tool in a real browser (Debian's Chromium through
# playwright-core) against tarnwell-dev, which binds the controller API's port as well. The page
# is the front end that the app bundles (ui/dist, built with tarnwell_gui).
# NODE is the one scripts/node.sh chose (cmake/shell.cmake).
add_test(NAME e2e.browser.configure_tool
  COMMAND ${TARNWELL_OWN_NETWORK} ${NODE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/browser/configure_tool_in_browser.mjs
    $<TARGET_FILE:tarnwell-test-communicator> $<TARGET_FILE:tarnwell-dev> ${CMAKE_SOURCE_DIR}/ui/dist
    ${CMAKE_SOURCE_DIR}/ui/e2e/configure_tool.mjs)
set_tests_properties(e2e.browser.configure_tool PROPERTIES TIMEOUT 240 ${TARNWELL_FIXED_PORT_PROPERTIES})
set_property(TEST e2e.browser.configure_tool APPEND PROPERTY
  ENVIRONMENT TARNWELL_E2E_SCREENSHOTS=${CMAKE_BINARY_DIR}/e2e-screenshots)

# The app in its own web engine: a harness built as the program is (it links tarnwell_gui, with
# no switch of the product's) runs the user's scenario in WebKitGTK and ends through the tray's
# "Quit"; the test around it judges what that leaves. On a display and session bus of its own;
# the app binds the controller API's port. The page's snapshots stay in the build tree.
file(GLOB E2E_HARNESS_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/e2e/app/harness/*.cpp)
add_executable(tarnwell_e2e_app_harness ${E2E_HARNESS_SOURCES})
target_link_libraries(tarnwell_e2e_app_harness PRIVATE tarnwell_gui_test_support tarnwell_test_support)

add_executable(tarnwell_e2e_app_tests ${CMAKE_CURRENT_SOURCE_DIR}/e2e/app/app_e2e_test.cpp)
target_link_libraries(tarnwell_e2e_app_tests PRIVATE tarnwell_test_support tarnwell_test_communicator GTest::gtest
  GTest::gtest_main)
target_compile_definitions(tarnwell_e2e_app_tests PRIVATE
  TARNWELL_E2E_HARNESS="$<TARGET_FILE:tarnwell_e2e_app_harness>"
  TARNWELL_E2E_SCREENSHOTS="${CMAKE_BINARY_DIR}/e2e-screenshots")
add_dependencies(tarnwell_e2e_app_tests tarnwell_e2e_app_harness tarnwell_own_network)
set_target_properties(tarnwell_e2e_app_tests PROPERTIES CROSSCOMPILING_EMULATOR
  "${TARNWELL_OWN_NETWORK};${CMAKE_CURRENT_SOURCE_DIR}/support/with_display.sh")
gtest_discover_tests(tarnwell_e2e_app_tests DISCOVERY_TIMEOUT 60
  PROPERTIES TIMEOUT 200 ${TARNWELL_FIXED_PORT_PROPERTIES})
