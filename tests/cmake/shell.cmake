# GUI tests: they run on a display and session bus of their own (support/with_display.sh).
set(TARNWELL_WITH_DISPLAY ${CMAKE_CURRENT_SOURCE_DIR}/support/with_display.sh)

file(GLOB GUI_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/shell/*_test.cpp)
# The GUI helpers (main loop, page scripts, fake tray host), built once for the GUI tests, the
# app tests, the end-to-end harness and the GUI benchmarks.
# XTest moves and presses the display's real pointer, as a user's hand does (real_pointer.cpp).
pkg_check_modules(XTST REQUIRED IMPORTED_TARGET x11 xtst)
add_library(tarnwell_gui_test_support STATIC ${CMAKE_CURRENT_SOURCE_DIR}/shell/support/gui.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/shell/support/fake_watcher.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/shell/support/lost_display.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/shell/support/real_pointer.cpp)
target_include_directories(tarnwell_gui_test_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(tarnwell_gui_test_support PUBLIC tarnwell_gui PRIVATE PkgConfig::XTST)

add_executable(tarnwell_gui_tests ${GUI_TESTS} ${CMAKE_CURRENT_SOURCE_DIR}/shell/support/gui_main.cpp)
target_link_libraries(tarnwell_gui_tests PRIVATE tarnwell_gui_test_support tarnwell_test_support
  GTest::gtest GTest::gmock)
set_target_properties(tarnwell_gui_tests PROPERTIES CROSSCOMPILING_EMULATOR ${TARNWELL_WITH_DISPLAY})
gtest_discover_tests(tarnwell_gui_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)

# The real program, started as a user starts it. It binds the product's port once the
# controller server is in, hence a network of its own.
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
file(GLOB APP_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/app/*.cpp)
add_executable(tarnwell_app_tests ${APP_TESTS})
target_link_libraries(tarnwell_app_tests PRIVATE tarnwell_gui_test_support tarnwell_test_support
  PkgConfig::X11 GTest::gtest GTest::gtest_main)
target_compile_definitions(tarnwell_app_tests PRIVATE TARNWELL_BINARY="$<TARGET_FILE:tarnwell>"
  TARNWELL_SOURCE_DIR="${CMAKE_SOURCE_DIR}" TARNWELL_BUILD_DIR="${CMAKE_BINARY_DIR}"
  CMAKE_COMMAND="${CMAKE_COMMAND}")
add_dependencies(tarnwell_app_tests tarnwell tarnwell_own_network)
set_target_properties(tarnwell_app_tests PROPERTIES CROSSCOMPILING_EMULATOR
  "${TARNWELL_OWN_NETWORK};${TARNWELL_WITH_DISPLAY}")
gtest_discover_tests(tarnwell_app_tests DISCOVERY_TIMEOUT 60
  PROPERTIES TIMEOUT 120 ${TARNWELL_FIXED_PORT_PROPERTIES})
