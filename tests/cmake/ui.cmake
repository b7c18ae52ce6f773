# The front end's component tests (Vitest); `make deps` has run `npm ci` in ui/.
if(EXISTS ${CMAKE_SOURCE_DIR}/ui/package.json)
  # NPM is the one scripts/node.sh chose (cmake/shell.cmake).
  add_test(NAME ui.vitest COMMAND ${NPM} test --silent
           WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/ui)
  set_tests_properties(ui.vitest PROPERTIES TIMEOUT 300)
endif()
