# Compiles PROBE with INCLUDES (a list) as a target of the build would, and
# prints what the compiler said; it passes only when the compiler refused it
# (the test's expected text is then checked by CTest).
#
#   cmake -DCOMPILER=... -DINCLUDES=a;b -DPROBE=file.cpp -P compile_probe.cmake
set(flags "")
foreach(directory IN LISTS INCLUDES)
  list(APPEND flags "-I${directory}")
endforeach()
execute_process(
  COMMAND "${COMPILER}" -std=c++20 -fsyntax-only ${flags} "${PROBE}"
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output
  RESULT_VARIABLE result)
message("${output}")
if(result EQUAL 0)
  message(FATAL_ERROR "${PROBE} compiled with the include path of a target outside the owners")
endif()
