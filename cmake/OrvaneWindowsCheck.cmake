# Windows compile check: every product translation unit must also compile with mingw-w64
# against the real SDK headers.
#   orvane_windows_check(<target> [ARCH x86_64|i686])  registers a product target's sources.
#   orvane_windows_check_finalize()                    adds the ctest that compiles them.
#
# Each registered target gets a manifest (arch, include folders, defines, sources) written at
# generate time, so generator expressions and usage requirements of linked targets resolve.
# tests/windows_check/windows_check.sh reads the manifests and compiles with -fsyntax-only.
cmake_path(GET CMAKE_CURRENT_LIST_DIR PARENT_PATH ORVANE_WINDOWS_CHECK_ROOT)
set(ORVANE_WINDOWS_CHECK_DIR ${ORVANE_WINDOWS_CHECK_ROOT}/tests/windows_check)

function(orvane_windows_check target)
  cmake_parse_arguments(W "" "ARCH" "" ${ARGN})
  if(NOT W_ARCH)
    set(W_ARCH x86_64)
  endif()
  if(NOT W_ARCH MATCHES "^(x86_64|i686)$")
    message(FATAL_ERROR "orvane_windows_check(${target}): ARCH must be x86_64 or i686")
  endif()
  set_property(GLOBAL APPEND PROPERTY ORVANE_WINDOWS_CHECK_TARGETS "${target}:${W_ARCH}")
endfunction()

# Writes a manifest: one "key=value" per line (arch, inc, def, src).
#   includes/defines may hold generator expressions; sources are absolute paths.
function(_orvane_windows_check_manifest output arch includes defines sources)
  set(content "arch=${arch}\n")
  string(APPEND content "$<$<BOOL:${includes}>:inc=$<JOIN:${includes},\ninc=>\n>")
  string(APPEND content "$<$<BOOL:${defines}>:def=$<JOIN:${defines},\ndef=>\n>")
  foreach(src IN LISTS sources)
    string(APPEND content "src=${src}\n")
  endforeach()
  file(GENERATE OUTPUT "${output}" CONTENT "${content}")
endfunction()

# Only the third-party header folders the product needs, so glibc's headers stay out of reach.
function(_orvane_windows_check_stage_headers dir)
  file(MAKE_DIRECTORY "${dir}")
  foreach(name nlohmann grpcpp grpc grpc++ google absl rapidjson)
    if(EXISTS "/usr/include/${name}" AND NOT EXISTS "${dir}/${name}")
      file(CREATE_LINK "/usr/include/${name}" "${dir}/${name}" SYMBOLIC)
    endif()
  endforeach()
endfunction()

# The compilable sources of a target, as absolute paths; generated code is not ours to check.
function(_orvane_windows_check_sources target out)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(result "")
  foreach(src IN LISTS sources)
    if(src MATCHES "\\$<" OR NOT src MATCHES "\\.(c|cc|cpp|cxx)$")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY "${source_dir}" NORMALIZE)
    get_source_file_property(generated "${src}" TARGET_DIRECTORY ${target} GENERATED)
    if(NOT generated)
      list(APPEND result "${src}")
    endif()
  endforeach()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

function(orvane_windows_check_finalize)
  set(work "${CMAKE_BINARY_DIR}/windows_check")
  set(staged "${work}/staged_include")
  _orvane_windows_check_stage_headers("${staged}")

  # On Windows the umbrella headers pick the SDK, so every unit may include them.
  set(umbrella "${ORVANE_WINDOWS_CHECK_ROOT}/platform/win32/include")
  get_property(entries GLOBAL PROPERTY ORVANE_WINDOWS_CHECK_TARGETS)
  set(manifests "")
  foreach(entry IN LISTS entries)
    string(REPLACE ":" ";" parts "${entry}")
    list(GET parts 0 target)
    list(GET parts 1 arch)
    if(NOT TARGET ${target})
      message(FATAL_ERROR "orvane_windows_check: no target named ${target}")
    endif()
    _orvane_windows_check_sources(${target} sources)
    # A target may be checked for both architectures (code the 32-bit installer shares).
    set(manifest "${work}/${target}.manifest")
    if(arch STREQUAL "i686")
      set(manifest "${work}/${target}.i686.manifest")
    endif()
    _orvane_windows_check_manifest("${manifest}" ${arch}
      "$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>;${umbrella}"
      "$<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>"
      "${sources}")
    list(APPEND manifests "${manifest}")
  endforeach()

  set(script "${ORVANE_WINDOWS_CHECK_DIR}/windows_check.sh")
  add_test(NAME windows.compile_check
           COMMAND sh "${script}" "${staged}" ${manifests})
  # Every product unit through the cross compiler: minutes of work on a two-core machine.
  set_tests_properties(windows.compile_check PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 1500)

  # The check must be able to fail: a unit that builds for Windows beside one that cannot.
  set(check_dir "${ORVANE_WINDOWS_CHECK_DIR}")
  set(bad_manifest "${work}/detects_failure.manifest")
  _orvane_windows_check_manifest("${bad_manifest}" x86_64
    "${umbrella}" ""
    "${check_dir}/windows_unit.cpp;${check_dir}/linux_only_unit.cpp")
  add_test(NAME windows.compile_check_detects_failure
           COMMAND sh "${script}" "${staged}" "${bad_manifest}")
  set_tests_properties(windows.compile_check_detects_failure PROPERTIES
    SKIP_RETURN_CODE 77
    PASS_REGULAR_EXPRESSION "1 of 2 translation units failed: [^\n]*linux_only_unit\\.cpp")
endfunction()
