# Fuzz targets. In the normal build each target replays its seed corpus (and every input that
# once crashed, kept beside it) as a test. With TARNWELL_FUZZ=ON (see `make fuzz`) the same
# targets link libFuzzer's engine with GCC's coverage callbacks instead.
option(TARNWELL_FUZZ "Build fuzz targets against libFuzzer" OFF)
file(GLOB FUZZ_TARGETS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/*_fuzz.cpp)
# Set-up that several targets share; linked into each, as each target is a program of its own.
set(FUZZ_SUPPORT ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/fuzz_support.cpp)

if(TARNWELL_FUZZ)
  execute_process(COMMAND clang++ --print-resource-dir
                  OUTPUT_VARIABLE CLANG_RESOURCE_DIR OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(FUZZ_SANITIZERS -fsanitize=address,undefined -fno-sanitize-recover=undefined -Wno-maybe-uninitialized)
  set(FUZZ_COVERAGE -fsanitize-coverage=trace-pc,trace-cmp)
  target_compile_options(tarnwell_core PRIVATE ${FUZZ_SANITIZERS} ${FUZZ_COVERAGE})
  target_link_options(tarnwell_core PUBLIC ${FUZZ_SANITIZERS})
  set(LIBFUZZER_ARCHIVE ${CLANG_RESOURCE_DIR}/lib/linux/libclang_rt.fuzzer-x86_64.a)
  if(NOT EXISTS ${LIBFUZZER_ARCHIVE})
    message(FATAL_ERROR "libFuzzer not found at ${LIBFUZZER_ARCHIVE} (package libclang-rt-dev)")
  endif()
endif()

foreach(source ${FUZZ_TARGETS})
  get_filename_component(name ${source} NAME_WE)
  string(REGEX REPLACE "_fuzz$" "" corpus ${name})
  if(TARNWELL_FUZZ)
    add_executable(${name} ${source} ${FUZZ_SUPPORT} ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/coverage_shim.cpp)
    set_source_files_properties(${source} ${FUZZ_SUPPORT}
                                PROPERTIES COMPILE_OPTIONS "${FUZZ_SANITIZERS};${FUZZ_COVERAGE}")
    target_link_libraries(${name} PRIVATE tarnwell_core tarnwell_proto ${LIBFUZZER_ARCHIVE}
                          -Wl,--allow-multiple-definition)
  else()
    add_executable(${name} ${source} ${FUZZ_SUPPORT} ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/replay_main.cpp)
    target_link_libraries(${name} PRIVATE tarnwell_core tarnwell_proto)
    add_test(NAME fuzz_replay.${corpus}
             COMMAND ${name} ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/${corpus})
  endif()
endforeach()
