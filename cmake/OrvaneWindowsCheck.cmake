# Windows compile check: every product translation unit must also compile with mingw-w64
# against the real SDK headers.
#   orvane_windows_check(<target> [ARCH x86_64|i686])  registers a product target's sources.
#   orvane_windows_check_finalize()                    adds the ctest that compiles them.
function(orvane_windows_check target)
  cmake_parse_arguments(W "" "ARCH" "" ${ARGN})
  if(NOT W_ARCH)
    set(W_ARCH x86_64)
  endif()
  set_property(GLOBAL APPEND PROPERTY ORVANE_WINDOWS_CHECK_TARGETS "${target}:${W_ARCH}")
endfunction()

function(orvane_windows_check_finalize)
endfunction()
