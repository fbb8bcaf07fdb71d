# Fails when a source or header under one of DIRS reaches an SDL, libpng or giflib
# header, directly or through the headers it includes. The compiler itself
# lists every header each file pulls in, so an include that only compiles
# because those headers sit in the default include path is caught too.
#
#   cmake -DCOMPILER=... -DROOT=... -DDIRS=figure,generator,viewer [-DEXCEPT=a/b.cpp,...] [-DFLAGS=-a,-b]
#         -P check_seam.cmake
#
# EXCEPT names files (relative to ROOT) that own one of the libraries, or
# that another compiler's check covers; FLAGS are the compiler's own.

cmake_policy(VERSION 3.22)
string(REPLACE "," ";" dirs "${DIRS}")
string(REPLACE "," ";" except "${EXCEPT}")
string(REPLACE "," ";" flags "${FLAGS}")
set(broken "")
foreach(dir IN LISTS dirs)
  file(GLOB_RECURSE files "${ROOT}/${dir}/*.cpp" "${ROOT}/${dir}/*.h")
  if(NOT files)
    message(FATAL_ERROR "no sources under ${ROOT}/${dir}")
  endif()
  foreach(file IN LISTS files)
    file(RELATIVE_PATH relative "${ROOT}" "${file}")
    if(relative IN_LIST except)
      continue()
    endif()
    execute_process(
      COMMAND "${COMPILER}" -std=c++20 -x c++ -M ${flags} "-I${ROOT}" -DDUOVIEW_WINDOW_MODULE="" "${file}"
      OUTPUT_VARIABLE dependencies
      ERROR_VARIABLE failure
      RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      message(SEND_ERROR "cannot list the headers of ${file}:\n${failure}")
      continue()
    endif()
    string(REGEX MATCHALL "[^ \t\r\n\\\\]+" paths "${dependencies}")
    foreach(path IN LISTS paths)
      if(path MATCHES "/SDL2?/[^/]+\\.h$|/SDL[^/]*\\.h$|/png\\.h$|/pngconf\\.h$|/pnglibconf\\.h$|/libpng[^/]*/|/gif_lib\\.h$")
        file(RELATIVE_PATH shown "${ROOT}" "${file}")
        list(APPEND broken "${shown} reaches ${path}")
        break()
      endif()
    endforeach()
  endforeach()
endforeach()

if(broken)
  list(SORT broken)
  list(JOIN broken "\n  " lines)
  message(FATAL_ERROR "SDL2 belongs to platform/window/, libpng and giflib to platform/files/ (and libpng to the thumbnailer's PNG writer):\n  ${lines}")
endif()
