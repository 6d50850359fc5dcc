# Cross toolchain for the win64 flavour: 64-bit Windows (x86-64), for 64-bit
# hosts. Tests run under Wine in a 64-bit prefix.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(PENMARK_MINGW_TARGET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
