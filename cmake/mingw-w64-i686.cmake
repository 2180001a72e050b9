# The 32-bit Windows build (build/windows32): Sage 50 up to version 29 and the
# 32-bit editions of 30 and later have a 32-bit SDO only, so this is the main target.
set(kitspan_mingw_triple i686-w64-mingw32)
set(kitspan_mingw_processor x86)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
