# Warning flags for the project's own targets; generated and third-party code stays out.
function(orvane_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(ORVANE_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# A unit-test executable: links GoogleTest and registers each case with ctest.
#   orvane_test(NAME <exe> PREFIX <ctest prefix, e.g. log.> SOURCES ... LIBS ...)
function(orvane_test)
  cmake_parse_arguments(T "" "NAME;PREFIX" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  orvane_warnings(${T_NAME})
  gtest_discover_tests(${T_NAME} TEST_PREFIX ${T_PREFIX} DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "ORVANE_BIN_DIR=${CMAKE_BINARY_DIR}/bin")
endfunction()
