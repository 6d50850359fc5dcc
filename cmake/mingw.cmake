# What both Windows toolchains share (cmake/mingw32.cmake, cmake/mingw64.cmake):
# MinGW-w64's posix thread model (std::thread, std::call_once) for the target
# named by PENMARK_MINGW_TARGET, libraries from its own root, tests under Wine.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${PENMARK_MINGW_TARGET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PENMARK_MINGW_TARGET}-g++-posix)
set(CMAKE_RC_COMPILER ${PENMARK_MINGW_TARGET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${PENMARK_MINGW_TARGET})
# The cross-built OpenSSL lives in its own prefix (tools/setup.sh).
if(OPENSSL_ROOT_DIR)
  list(APPEND CMAKE_FIND_ROOT_PATH ${OPENSSL_ROOT_DIR})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tools/wine-run.sh)
