# The 64-bit Windows build (build/windows64), for the 64-bit editions of Sage 30 and later.
set(kitspan_mingw_triple x86_64-w64-mingw32)
set(kitspan_mingw_processor AMD64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
