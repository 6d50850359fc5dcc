# Cross toolchain for the win32 flavour: 32-bit Windows (i686). Tests run under
# Wine in a 32-bit prefix.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(PENMARK_MINGW_TARGET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
