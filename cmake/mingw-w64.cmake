# Cross build for Windows with Debian's mingw-w64, posix thread model (its C++
# library has std::thread and std::mutex, which GoogleTest needs). Included by
# the two toolchain files, mingw-w64-i686.cmake (32-bit, the main target: every
# Sage has a 32-bit SDO) and mingw-w64-x86_64.cmake (64-bit Sage 30), after
# they set kitspan_mingw_triple and kitspan_mingw_processor.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${kitspan_mingw_processor})
set(CMAKE_C_COMPILER ${kitspan_mingw_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${kitspan_mingw_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${kitspan_mingw_triple}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${kitspan_mingw_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# CTest starts the Windows executables through Wine with a prefix of the build's own.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run)
