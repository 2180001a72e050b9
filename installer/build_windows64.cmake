# cmake -DSOURCE_DIR=... -DBINARY_DIR=... -P build_windows64.cmake
# Configures the 64-bit windows build in BINARY_DIR when it is not yet, then
# builds its Kitspan.exe and kitspan-cli.exe.
if(NOT EXISTS ${BINARY_DIR}/CMakeCache.txt)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${BINARY_DIR} -G Ninja
            -DCMAKE_TOOLCHAIN_FILE=${SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake
    RESULT_VARIABLE configured)
  if(NOT configured EQUAL 0)
    message(FATAL_ERROR "Could not configure the 64-bit windows build in ${BINARY_DIR}")
  endif()
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} --build ${BINARY_DIR} --target Kitspan kitspan-cli --parallel 8
  RESULT_VARIABLE built)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "Could not build the 64-bit Kitspan.exe and kitspan-cli.exe in ${BINARY_DIR}")
endif()
