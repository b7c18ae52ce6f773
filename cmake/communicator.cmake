# The communicator link reads the stored certificates with OpenSSL before gRPC sees them.
find_package(OpenSSL REQUIRED)
target_link_libraries(tarnwell_core PUBLIC OpenSSL::Crypto)
