# quillory_library(name dependency... [TEST_SUPPORT library])
#
# One folder, one static library: every .cpp of the folder is in it, and every
# .cpp under its tests/ is one unit-test program linked against the library
# (and through it the layers below) and the shared test fixtures (testsupport
# unless TEST_SUPPORT names others). New files need no CMake edit.
function(quillory_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "TEST_SUPPORT")
  if(NOT arg_TEST_SUPPORT)
    set(arg_TEST_SUPPORT testsupport)
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  add_library(${name} STATIC ${sources})
  target_link_libraries(${name} PUBLIC ${arg_UNPARSED_ARGUMENTS})

  if(QUILLORY_TESTS)
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    if(tests)
      add_executable(${name}_tests ${tests})
      target_link_libraries(${name}_tests PRIVATE ${name} ${arg_TEST_SUPPORT} GTest::gtest_main GTest::gmock)
      # No test reaches the machine's system log: its lines go to a socket
      # nobody listens on, unless a test sets up its own.
      gtest_discover_tests(${name}_tests WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} DISCOVERY_TIMEOUT 60
                           PROPERTIES ENVIRONMENT "QUILLORY_SYSLOG_SOCKET=${CMAKE_BINARY_DIR}/no-syslog.sock")
    endif()
  endif()
endfunction()
