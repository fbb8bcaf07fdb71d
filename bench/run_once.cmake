# Runs a benchmark program once, briefly, and fails when any benchmark
# reported an error: Google Benchmark itself still exits 0 after
# SkipWithError, so a benchmark whose input broke would pass unseen.
#
#   cmake -DPROGRAM=duoview_bench -DOUT=file.json [-DFILTER=regex] -P run_once.cmake
cmake_policy(VERSION 3.22)
set(filter_option "")
if(DEFINED FILTER)
  set(filter_option "--benchmark_filter=${FILTER}")
endif()
execute_process(
  COMMAND "${PROGRAM}" --benchmark_min_time=0.001 ${filter_option} "--benchmark_out=${OUT}" --benchmark_out_format=json
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} exited with ${result}")
endif()
file(READ "${OUT}" json)
string(JSON count ERROR_VARIABLE problem LENGTH "${json}" benchmarks)
if(problem)
  message(FATAL_ERROR "${OUT}: no benchmark list: ${problem}")
endif()
if(count EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} ran no benchmark")
endif()
set(failed "")
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  string(JSON name GET "${json}" benchmarks ${i} name)
  string(JSON occurred ERROR_VARIABLE absent GET "${json}" benchmarks ${i} error_occurred)
  if(NOT absent AND occurred)
    string(JSON why GET "${json}" benchmarks ${i} error_message)
    list(APPEND failed "${name}: ${why}")
  endif()
endforeach()
if(failed)
  list(JOIN failed "\n  " lines)
  message(FATAL_ERROR "benchmarks that reported an error:\n  ${lines}")
endif()
message("${count} benchmarks ran without an error")
