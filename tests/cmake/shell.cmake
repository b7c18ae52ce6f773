# GUI tests: they run on a display and session bus of their own (support/with_display.sh).
set(TARNWELL_WITH_DISPLAY ${CMAKE_CURRENT_SOURCE_DIR}/support/with_display.sh)

file(GLOB_RECURSE GUI_TESTS CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/shell/*_test.cpp ${CMAKE_CURRENT_SOURCE_DIR}/system_tray/*_test.cpp)
file(GLOB GUI_TEST_SUPPORT CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/shell/support/*.cpp)
add_executable(tarnwell_gui_tests ${GUI_TESTS} ${GUI_TEST_SUPPORT} ${TEST_SUPPORT})
target_include_directories(tarnwell_gui_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(tarnwell_gui_tests PRIVATE tarnwell_gui GTest::gtest GTest::gmock)
set_target_properties(tarnwell_gui_tests PROPERTIES CROSSCOMPILING_EMULATOR ${TARNWELL_WITH_DISPLAY})
gtest_discover_tests(tarnwell_gui_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
