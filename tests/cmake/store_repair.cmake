# A repair that kills itself at a chosen step, for the core tests' interrupted repairs.
add_executable(tarnwell_repair_kill_child ${CMAKE_CURRENT_SOURCE_DIR}/config/repair_kill_child.cpp)
target_link_libraries(tarnwell_repair_kill_child PRIVATE tarnwell_core)
add_dependencies(tarnwell_tests tarnwell_repair_kill_child)
target_compile_definitions(tarnwell_tests PRIVATE
  REPAIR_KILL_CHILD="$<TARGET_FILE:tarnwell_repair_kill_child>")
