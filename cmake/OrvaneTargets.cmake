# Warning flags for the project's own targets; generated and third-party code stays out.
function(orvane_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(ORVANE_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# A precompiled header serves only compilations with the same defines and code-model flags; some
# test executables get -pthread from the libraries they link, so every one of them gets it. A
# header that still does not fit is compiled normally, with a warning, not a failed build.
function(orvane_test_pch_flags target)
  target_compile_options(${target} PRIVATE -pthread -Wno-error=invalid-pch)
endfunction()

# The test framework's header, compiled once and reused by every test executable: it is most of
# a test file's compile time.
function(orvane_test_pch_target)
  if(TARGET orvane_test_pch)
    return()
  endif()
  # An executable, so that it compiles with the test executables' code-model flags (-fPIE),
  # which a precompiled header must share with its users.
  file(WRITE ${CMAKE_BINARY_DIR}/orvane_test_pch.cpp "int main() { return 0; }\n")
  add_executable(orvane_test_pch ${CMAKE_BINARY_DIR}/orvane_test_pch.cpp)
  target_link_libraries(orvane_test_pch PRIVATE GTest::gtest nlohmann_json::nlohmann_json)
  # The JSON header comes with the simulated machine's test hooks: half the tests include it.
  target_precompile_headers(orvane_test_pch PRIVATE <gtest/gtest.h> <nlohmann/json.hpp>
                            <filesystem> <string> <vector>)
  orvane_warnings(orvane_test_pch)
  orvane_test_pch_flags(orvane_test_pch)
endfunction()

# A unit-test executable: links GoogleTest and registers each case with ctest.
#   orvane_test(NAME <exe> PREFIX <ctest prefix, e.g. log.> SOURCES ... LIBS ...)
function(orvane_test)
  cmake_parse_arguments(T "" "NAME;PREFIX" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  orvane_warnings(${T_NAME})
  if(ORVANE_TEST_PCH)
    orvane_test_pch_target()
    target_precompile_headers(${T_NAME} REUSE_FROM orvane_test_pch)
    orvane_test_pch_flags(${T_NAME})
  endif()
  gtest_discover_tests(${T_NAME} TEST_PREFIX ${T_PREFIX} DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "ORVANE_BIN_DIR=${CMAKE_BINARY_DIR}/bin")
endfunction()
