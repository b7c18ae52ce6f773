# The communicator the tests and the group-fetch benchmark talk to: a gRPC server with TLS on a
# loopback address and certificates made at run time.
file(GLOB TEST_COMMUNICATOR_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/tests/communicator/test_communicator/*.cpp)
add_library(tarnwell_test_communicator STATIC ${TEST_COMMUNICATOR_SOURCES})
target_include_directories(tarnwell_test_communicator PUBLIC ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(tarnwell_test_communicator PUBLIC
  tarnwell_core tarnwell_proto OpenSSL::SSL OpenSSL::Crypto)
