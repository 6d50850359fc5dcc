# The win32 flavour's cross toolchain for building SoftHSM2 (build.sh): the same
# compilers and search roots, without the Wine emulator, so that its feature
# probes are compiled but not run; build.sh gives their results.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/mingw32.cmake)
unset(CMAKE_CROSSCOMPILING_EMULATOR)
