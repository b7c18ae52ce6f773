# The front end's component tests (Vitest); `make deps` has run `npm ci` in ui/.
if(EXISTS ${CMAKE_SOURCE_DIR}/ui/package.json)
  find_program(NPM_EXECUTABLE npm REQUIRED)
  add_test(NAME ui.vitest COMMAND ${NPM_EXECUTABLE} test --silent
           WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/ui)
  set_tests_properties(ui.vitest PROPERTIES TIMEOUT 300)
endif()
