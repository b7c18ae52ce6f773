# The communicator's messages and service, generated at build time from src/communicator/*.proto,
# for the test communicator and the tests that compare against the generated parser; the program
# speaks the protocol without them.
pkg_check_modules(PROTOBUF REQUIRED IMPORTED_TARGET protobuf)
pkg_check_modules(GRPCPP REQUIRED IMPORTED_TARGET grpc++)
find_program(PROTOC protoc REQUIRED)
find_program(GRPC_CPP_PLUGIN grpc_cpp_plugin REQUIRED)

set(TARNWELL_PROTO_OUT ${CMAKE_BINARY_DIR}/generated)
file(GLOB TARNWELL_PROTO_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/communicator/*.proto)
set(TARNWELL_PROTO_SOURCES)
foreach(proto ${TARNWELL_PROTO_FILES})
  get_filename_component(stem ${proto} NAME_WE)
  set(out ${TARNWELL_PROTO_OUT}/communicator/${stem})
  add_custom_command(
    OUTPUT ${out}.pb.cc ${out}.pb.h ${out}.grpc.pb.cc ${out}.grpc.pb.h
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TARNWELL_PROTO_OUT}
    COMMAND ${PROTOC} --proto_path=${CMAKE_SOURCE_DIR}/src
            --cpp_out=${TARNWELL_PROTO_OUT} --grpc_out=${TARNWELL_PROTO_OUT}
            --plugin=protoc-gen-grpc=${GRPC_CPP_PLUGIN} ${proto}
    DEPENDS ${proto} ${PROTOC} ${GRPC_CPP_PLUGIN}
    COMMENT "Generating C++ code for ${stem}.proto"
    VERBATIM)
  list(APPEND TARNWELL_PROTO_SOURCES ${out}.pb.cc ${out}.grpc.pb.cc)
endforeach()

add_library(tarnwell_proto STATIC ${TARNWELL_PROTO_SOURCES})
# Generated code is not ours to keep warning-free.
target_compile_options(tarnwell_proto PRIVATE -w)
target_include_directories(tarnwell_proto SYSTEM PUBLIC ${TARNWELL_PROTO_OUT})
target_link_libraries(tarnwell_proto PUBLIC PkgConfig::GRPCPP PkgConfig::PROTOBUF)
