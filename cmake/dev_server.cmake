# tarnwell-dev: the back end and the front end served to a browser, for front-end work. Never
# installed. Its server is a library of its own, which the tests also run in process.
file(GLOB_RECURSE DEV_SERVER_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/dev_server/*.cpp)
list(FILTER DEV_SERVER_SOURCES EXCLUDE REGEX "/main\\.cpp$")
add_library(tarnwell_dev_server STATIC ${DEV_SERVER_SOURCES})
target_link_libraries(tarnwell_dev_server PUBLIC tarnwell_core)
add_executable(tarnwell-dev ${CMAKE_SOURCE_DIR}/src/dev_server/main.cpp)
target_link_libraries(tarnwell-dev PRIVATE tarnwell_dev_server)
# Where the front end's build puts its files; `--ui` overrides it.
target_compile_definitions(tarnwell-dev PRIVATE TARNWELL_DEV_UI_DIR="${CMAKE_SOURCE_DIR}/ui/dist")
