# The desktop shell: GTK 3 window, WebKitGTK web view, tray icon, and the front end compiled
# into the program as a GResource bundle. Everything here needs a display at run time, so it is
# kept out of tarnwell_core.
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
# Xlib directly: the shell notices a lost display connection (the session ended) itself.
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
# And the Wayland compositor's socket, for the same reason.
pkg_check_modules(WAYLAND_CLIENT REQUIRED IMPORTED_TARGET wayland-client)
find_program(GLIB_COMPILE_RESOURCES glib-compile-resources REQUIRED)

set(TARNWELL_UI_DIR ${CMAKE_SOURCE_DIR}/ui)
set(TARNWELL_BUNDLE_DIR ${CMAKE_BINARY_DIR}/frontend)
file(MAKE_DIRECTORY ${TARNWELL_BUNDLE_DIR})
set(TARNWELL_ICON ${CMAKE_SOURCE_DIR}/packaging/icons/tarnwell.png)

# The front end's built files, ui/dist, rebuilt whenever one of its sources changes.
if(NOT EXISTS ${TARNWELL_UI_DIR}/package.json)
  message(FATAL_ERROR "The front end (ui/package.json) is missing; the program embeds its build.")
endif()
# scripts/node.sh chooses the node and npm (the machine's own when recent enough, else the pinned
# one that `make deps` installs); the tests use the same two.
execute_process(COMMAND ${CMAKE_SOURCE_DIR}/scripts/node.sh
  OUTPUT_VARIABLE TARNWELL_NODE_CHOICE ERROR_VARIABLE TARNWELL_NODE_ERROR
  RESULT_VARIABLE TARNWELL_NODE_RESULT OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT TARNWELL_NODE_RESULT EQUAL 0)
  message(FATAL_ERROR "${TARNWELL_NODE_ERROR}")
endif()
string(REPLACE "\n" ";" TARNWELL_NODE_CHOICE "${TARNWELL_NODE_CHOICE}")
list(GET TARNWELL_NODE_CHOICE 0 NODE)
list(GET TARNWELL_NODE_CHOICE 1 NPM)
message(STATUS "Node.js for the front end: ${NODE}, npm: ${NPM}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/scripts/node.sh ${CMAKE_SOURCE_DIR}/scripts/node-toolchain/package-lock.json)
file(GLOB_RECURSE TARNWELL_UI_INPUTS CONFIGURE_DEPENDS
  ${TARNWELL_UI_DIR}/src/* ${TARNWELL_UI_DIR}/public/* ${TARNWELL_UI_DIR}/vite.config.*
  ${TARNWELL_UI_DIR}/tsconfig*.json)
list(APPEND TARNWELL_UI_INPUTS
  ${TARNWELL_UI_DIR}/index.html ${TARNWELL_UI_DIR}/package.json ${TARNWELL_UI_DIR}/package-lock.json)
# scripts/deps.sh normally installs the modules; this covers a tree where it has not run.
add_custom_command(
  OUTPUT ${TARNWELL_UI_DIR}/node_modules/.package-lock.json
  COMMAND ${NPM} ci --no-audit --no-fund
  DEPENDS ${TARNWELL_UI_DIR}/package-lock.json
  WORKING_DIRECTORY ${TARNWELL_UI_DIR}
  COMMENT "Installing the front end's modules")
add_custom_command(
  OUTPUT ${TARNWELL_BUNDLE_DIR}/dist.stamp
  COMMAND ${NPM} run build
  COMMAND ${CMAKE_COMMAND} -E touch ${TARNWELL_BUNDLE_DIR}/dist.stamp
  DEPENDS ${TARNWELL_UI_INPUTS} ${TARNWELL_UI_DIR}/node_modules/.package-lock.json
  WORKING_DIRECTORY ${TARNWELL_UI_DIR}
  COMMENT "Building the front end")

# The file list of dist is known only after the UI build (hashed asset names), so the bundle's
# description is written at build time.
add_custom_command(
  OUTPUT ${TARNWELL_BUNDLE_DIR}/frontend.c
  COMMAND ${CMAKE_COMMAND} -DDIST=${TARNWELL_UI_DIR}/dist -DICON=${TARNWELL_ICON}
    -DSTAGE=${TARNWELL_BUNDLE_DIR}/stage -DOUTPUT=${TARNWELL_BUNDLE_DIR}/frontend.gresource.xml
    -P ${CMAKE_SOURCE_DIR}/cmake/scripts/gresource_xml.cmake
  COMMAND ${GLIB_COMPILE_RESOURCES} --sourcedir=${TARNWELL_BUNDLE_DIR}/stage
    --target=${TARNWELL_BUNDLE_DIR}/frontend.c --generate-source --c-name=tarnwell_frontend
    ${TARNWELL_BUNDLE_DIR}/frontend.gresource.xml
  DEPENDS ${TARNWELL_BUNDLE_DIR}/dist.stamp ${TARNWELL_ICON}
    ${CMAKE_SOURCE_DIR}/cmake/scripts/gresource_xml.cmake
  COMMENT "Bundling the front end")

file(GLOB TARNWELL_GUI_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/shell/*.cpp)
list(REMOVE_ITEM TARNWELL_GUI_SOURCES ${CMAKE_SOURCE_DIR}/src/shell/main.cpp)
add_library(tarnwell_gui STATIC ${TARNWELL_GUI_SOURCES} ${TARNWELL_BUNDLE_DIR}/frontend.c)
target_link_libraries(tarnwell_gui PUBLIC
  tarnwell_core PkgConfig::GTK3 PkgConfig::WEBKIT PkgConfig::X11 PkgConfig::WAYLAND_CLIENT
  ${CMAKE_DL_LIBS})
# The generated bundle source is not ours to keep warning-free.
set_source_files_properties(${TARNWELL_BUNDLE_DIR}/frontend.c PROPERTIES COMPILE_OPTIONS "-w")

add_executable(tarnwell ${CMAKE_SOURCE_DIR}/src/shell/main.cpp)
target_link_libraries(tarnwell PRIVATE tarnwell_gui)

# The tray icon's theme folder beside a build-tree binary, as installed beside /usr/bin.
set(TARNWELL_BUILD_ICON ${CMAKE_BINARY_DIR}/share/icons/hicolor/256x256/apps/tarnwell.png)
add_custom_command(
  OUTPUT ${TARNWELL_BUILD_ICON}
  COMMAND ${CMAKE_COMMAND} -E copy ${TARNWELL_ICON} ${TARNWELL_BUILD_ICON}
  DEPENDS ${TARNWELL_ICON})
add_custom_target(tarnwell_build_icon ALL DEPENDS ${TARNWELL_BUILD_ICON})
