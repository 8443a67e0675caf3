# 64-bit Windows (x86_64) with mingw-w64, posix thread model.
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-x86_64.cmake [-DQV_WINDEPS_DIR=...]
set(QV_MINGW_ARCH x86_64)
include("${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake")
