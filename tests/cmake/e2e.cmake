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
find_program(NODE_EXECUTABLE node REQUIRED)
add_test(NAME e2e.browser.configure_tool
  COMMAND ${NODE_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/browser/configure_tool_in_browser.mjs
    $<TARGET_FILE:tarnwell-test-communicator> $<TARGET_FILE:tarnwell-dev> ${CMAKE_SOURCE_DIR}/ui/dist
    ${CMAKE_SOURCE_DIR}/ui/e2e/configure_tool.mjs)
set_tests_properties(e2e.browser.configure_tool PROPERTIES TIMEOUT 240 RESOURCE_LOCK tarnwell_port)
