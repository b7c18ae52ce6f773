# tarnwell-dev: the back end and the front end served to a browser, for front-end work. Never
# installed.
file(GLOB_RECURSE DEV_SERVER_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/dev_server/*.cpp)
add_executable(tarnwell-dev ${DEV_SERVER_SOURCES})
target_link_libraries(tarnwell-dev PRIVATE tarnwell_core PkgConfig::HTTPLIB)
# Where the front end's build puts its files; `--ui` overrides it.
target_compile_definitions(tarnwell-dev PRIVATE TARNWELL_DEV_UI_DIR="${CMAKE_SOURCE_DIR}/ui/dist")
