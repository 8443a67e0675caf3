# Shared part of the mingw-w64 toolchain files. The including file sets QV_MINGW_ARCH
# (i686 or x86_64) before including this one.
#
# Compilers are the posix thread model variants, so std::thread and std::mutex work.
# Third-party libraries come from the cache that scripts/windows/build-deps.sh fills:
# <cache>/<arch>/include and <cache>/<arch>/lib. zlib comes from the mingw sysroot.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${QV_MINGW_ARCH})

set(_qv_mingw_triplet ${QV_MINGW_ARCH}-w64-mingw32)
set(CMAKE_C_COMPILER ${_qv_mingw_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_qv_mingw_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${_qv_mingw_triplet}-windres)

# The cached libraries for this architecture: -DQV_WINDEPS_DIR=... first, then
# $QV_WINDEPS_CACHE/<arch> as seen at the first configure, then the default cache.
if(NOT QV_WINDEPS_DIR)
  if(NOT "$ENV{QV_WINDEPS_CACHE}" STREQUAL "")
    set(QV_WINDEPS_DIR "$ENV{QV_WINDEPS_CACHE}/${QV_MINGW_ARCH}")
  else()
    set(QV_WINDEPS_DIR "/var/cache/qv-windeps/${QV_MINGW_ARCH}")
  endif()
endif()
set(QV_WINDEPS_DIR "${QV_WINDEPS_DIR}" CACHE PATH
    "Cross-built third-party libraries for ${QV_MINGW_ARCH} (include/, lib/)")
# try_compile() projects read this file again; give them the same directory.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QV_WINDEPS_DIR)

# Libraries and headers only from the cache and the mingw sysroot, never from the
# build machine; programs (protoc) only from the build machine.
set(CMAKE_FIND_ROOT_PATH "${QV_WINDEPS_DIR}" /usr/${_qv_mingw_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The sysroot has both libz.a and the import library libz.dll.a; FindZLIB would take
# the import library, and the program would then need zlib1.dll.
set(ZLIB_USE_STATIC_LIBS ON)

# The programs carry their own C and C++ runtime: no libgcc, libstdc++ or
# libwinpthread DLLs next to the executable.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
