# 32-bit Windows (i686) with mingw-w64, posix thread model.
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-i686.cmake [-DQV_WINDEPS_DIR=...]
set(QV_MINGW_ARCH i686)
include("${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake")
