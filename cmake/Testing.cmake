# Every test is added through these, so all carry the same hang guard and the
# label of their folder. The guard only stops a hung test; tests wait for
# events. A command test that exits with 77 was skipped: this machine lacks
# what it needs.
set(ZARVIK_TEST_TIMEOUT 600)
# The flash history of the programs under test stays in the build tree, never
# in the home folder of whoever runs the tests; fixtures that flash give each
# test a file of its own.
set(ZARVIK_TEST_FLASH_HISTORY ${CMAKE_BINARY_DIR}/test-state/flash-history)

# A GoogleTest executable whose cases each become a test. PROGRAMS names the
# project's programs that the cases start; each is known to them by its path
# in a macro of its name (zarvik-devsim as ZARVIK_DEVSIM).
function(zarvik_gtest name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "WORKING_DIRECTORY" "SOURCES;LIBRARIES;PROGRAMS")
  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE ${arg_LIBRARIES} GTest::gtest_main)
  foreach(program ${arg_PROGRAMS})
    string(TOUPPER ${program} macro)
    string(REPLACE "-" "_" macro ${macro})
    target_compile_definitions(${name} PRIVATE ${macro}="$<TARGET_FILE:${program}>")
    add_dependencies(${name} ${program})
  endforeach()
  zarvik_warnings(${name})
  get_filename_component(area ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  if(NOT arg_WORKING_DIRECTORY)
    set(arg_WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  # Listed when the tests run, not at build time, where a loaded machine could
  # make the listing itself time out. A parameter's printed value stays out of
  # the test's name: it can be a line of bytes, and some hold addresses, which
  # change from run to run.
  gtest_discover_tests(${name} WORKING_DIRECTORY ${arg_WORKING_DIRECTORY} NO_PRETTY_VALUES
                       DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT ${ZARVIK_TEST_TIMEOUT}
                       PROPERTIES TIMEOUT ${ZARVIK_TEST_TIMEOUT} LABELS ${area}
                                  ENVIRONMENT ZARVIK_FLASH_HISTORY=${ZARVIK_TEST_FLASH_HISTORY})
endfunction()

# A test that runs a command (a script, mostly); the properties given after
# PROPERTIES are added to the common ones.
function(zarvik_command_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "COMMAND;PROPERTIES")
  add_test(NAME ${name} COMMAND ${arg_COMMAND})
  get_filename_component(area ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ZARVIK_TEST_TIMEOUT} LABELS ${area}
                                         SKIP_RETURN_CODE 77
                                         ENVIRONMENT ZARVIK_FLASH_HISTORY=${ZARVIK_TEST_FLASH_HISTORY})
  if(arg_PROPERTIES)
    set_tests_properties(${name} PROPERTIES ${arg_PROPERTIES})
  endif()
endfunction()
