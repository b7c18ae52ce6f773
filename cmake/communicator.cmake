# The communicator link reads the stored certificates with OpenSSL before gRPC sees them.
find_package(OpenSSL REQUIRED)
target_link_libraries(tarnwell_core PUBLIC OpenSSL::Crypto)

# gRPC, its threads and its libraries are a module that the program loads at its first group
# fetch, so that a tray app that never fetches never maps them. It exports its entry point only
# and takes nothing from the program: both sides meet in communicator/grpc_link.hpp.
pkg_check_modules(GRPCPP REQUIRED IMPORTED_TARGET grpc++)
file(GLOB TARNWELL_GRPC_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/communicator/grpc_*.cpp)
add_library(tarnwell_grpc MODULE ${TARNWELL_GRPC_SOURCES})
set_target_properties(tarnwell_grpc PROPERTIES
  OUTPUT_NAME tarnwell-grpc
  LIBRARY_OUTPUT_DIRECTORY ${TARNWELL_MODULE_DIR}
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)
target_include_directories(tarnwell_grpc PRIVATE ${CMAKE_SOURCE_DIR}/src)
# OpenSSL's TLS and Boost.Asio for the second look at a host's certificates after a failed
# handshake.
target_link_libraries(tarnwell_grpc PRIVATE PkgConfig::GRPCPP OpenSSL::SSL Boost::headers
                      Threads::Threads)
# A symbol of the program's used by mistake fails the build instead of the first fetch.
target_link_options(tarnwell_grpc PRIVATE -Wl,--no-undefined)
# Every program that links the core loads the module; build it with them.
add_dependencies(tarnwell_core tarnwell_grpc)
