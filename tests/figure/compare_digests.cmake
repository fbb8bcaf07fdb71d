# The x87's digests (the native program with --native) against those of
# the soft type built for WebAssembly, run under Node: every line equal.
execute_process(COMMAND ${NATIVE} ${SEED} ${COUNT} --native OUTPUT_VARIABLE native RESULT_VARIABLE native_status)
execute_process(COMMAND ${NODE} ${MODULE} ${SEED} ${COUNT} OUTPUT_VARIABLE web RESULT_VARIABLE web_status)
message(STATUS "x87:\n${native}")
message(STATUS "WebAssembly:\n${web}")
if(NOT native_status EQUAL 0 OR NOT web_status EQUAL 0)
  message(FATAL_ERROR "a digest run failed (native ${native_status}, WebAssembly ${web_status})")
endif()
if(NOT native STREQUAL web)
  message(FATAL_ERROR "the WebAssembly build's results differ from the x87's")
endif()
