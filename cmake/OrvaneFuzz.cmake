# Fuzz targets beside their component.
#   orvane_fuzzer(NAME <exe> SOURCES ... LIBS ... CORPUS <folder>)
# The target defines LLVMFuzzerTestOneInput. In the ordinary builds it links a small replay
# driver and ctest runs it over the stored corpus as fuzz.<exe> (so the sanitizer build replays
# every corpus). With -DORVANE_FUZZ=ON and clang it links libFuzzer instead, for open-ended runs:
#   CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DORVANE_FUZZ=ON
#   cmake --build build-fuzz --target <exe> && build-fuzz/bin/<exe> -max_total_time=600 <corpus copy>
function(orvane_fuzzer)
  cmake_parse_arguments(F "" "NAME;CORPUS" "SOURCES;LIBS" ${ARGN})
  if(NOT F_CORPUS)
    message(FATAL_ERROR "orvane_fuzzer(${F_NAME}): CORPUS is required")
  endif()
  cmake_path(ABSOLUTE_PATH F_CORPUS BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" NORMALIZE)
  add_executable(${F_NAME} ${F_SOURCES})
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  orvane_warnings(${F_NAME})
  if(ORVANE_FUZZ)
    target_compile_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    add_test(NAME fuzz.${F_NAME} COMMAND ${F_NAME} -runs=0 ${F_CORPUS})
  else()
    target_link_libraries(${F_NAME} PRIVATE orvane_fuzz_replay)
    add_test(NAME fuzz.${F_NAME} COMMAND ${F_NAME} ${F_CORPUS})
  endif()
  set_tests_properties(fuzz.${F_NAME} PROPERTIES
                       ENVIRONMENT "ORVANE_BIN_DIR=${CMAKE_BINARY_DIR}/bin")
endfunction()
