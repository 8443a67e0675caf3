# Third-party libraries. Natively they come from Debian's packages
# (scripts/install-deps.sh); for Windows from the cross-built cache
# (scripts/windows/build-deps.sh), found through the toolchain file.
find_package(Threads REQUIRED)
find_package(PkgConfig)

find_package(nlohmann_json 3 QUIET)
if(NOT nlohmann_json_FOUND)
  add_library(nlohmann_json INTERFACE)
  add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json)
  if(DEFINED QV_WINDEPS_DIR)
    target_include_directories(nlohmann_json SYSTEM INTERFACE ${QV_WINDEPS_DIR}/include)
  endif()
endif()

# pugixml and minizip for every build as qv::pugixml and qv::minizip (created
# only when found, so that a build without them still configures);
# <pugixml.hpp> and <minizip/zip.h> are the include names in both worlds.
# SQLCipher is found by the database layer (src/dbaccess).
if(WIN32)
  # Static archives from the cache; the toolchain file limits the search to it.
  find_path(QV_WINDEPS_INCLUDE_DIR pugixml.hpp)
  find_library(QV_WIN_PUGIXML_LIBRARY NAMES libpugixml.a pugixml)
  find_library(QV_WIN_MINIZIP_LIBRARY NAMES libminizip.a minizip)
  find_package(ZLIB QUIET)
  if(QV_WINDEPS_INCLUDE_DIR AND QV_WIN_PUGIXML_LIBRARY)
    add_library(qv::pugixml INTERFACE IMPORTED)
    target_include_directories(qv::pugixml SYSTEM INTERFACE ${QV_WINDEPS_INCLUDE_DIR})
    target_link_libraries(qv::pugixml INTERFACE ${QV_WIN_PUGIXML_LIBRARY})
  endif()
  if(QV_WINDEPS_INCLUDE_DIR AND QV_WIN_MINIZIP_LIBRARY AND ZLIB_FOUND)
    add_library(qv::minizip INTERFACE IMPORTED)
    target_include_directories(qv::minizip SYSTEM INTERFACE ${QV_WINDEPS_INCLUDE_DIR})
    target_link_libraries(qv::minizip INTERFACE ${QV_WIN_MINIZIP_LIBRARY} ZLIB::ZLIB)
  endif()

  # The cross-built SQLCipher seeds its entropy through UuidCreate, wherever
  # it is linked; every program links rpcrt4 last, after all static archives.
  # (Only what is used of it is imported.)
  string(APPEND CMAKE_CXX_STANDARD_LIBRARIES " -lrpcrt4")

  # The cache holds only the lite protobuf runtime, which is all the code uses;
  # FindProtobuf insists on the full one, so the lite one stands in for it.
  find_library(QV_PROTOBUF_LITE_LIBRARY NAMES libprotobuf-lite.a protobuf-lite)
  if(QV_PROTOBUF_LITE_LIBRARY AND NOT Protobuf_LIBRARY)
    set(Protobuf_LIBRARY ${QV_PROTOBUF_LITE_LIBRARY} CACHE FILEPATH "protobuf runtime (lite) for Windows")
  endif()
else()
  if(PkgConfig_FOUND)
    pkg_check_modules(QV_MINIZIP QUIET IMPORTED_TARGET minizip)
  endif()
  if(TARGET PkgConfig::QV_MINIZIP)
    add_library(qv::minizip ALIAS PkgConfig::QV_MINIZIP)
  endif()
  find_package(pugixml QUIET)
  if(TARGET pugixml::pugixml)
    add_library(qv::pugixml ALIAS pugixml::pugixml)
  endif()
endif()

# The POSIX programs allocate through mimalloc. glibc's allocator grows a
# worker thread's heap one page at a time and merges freed blocks eagerly;
# with the many small blocks of a large bookmark or history conversion that
# took about a fifth of its time. Sanitizer and fuzzer builds keep the C
# library's allocator, which they replace themselves; Windows builds use the
# system heap.
option(QV_MIMALLOC "POSIX programs: allocate through mimalloc when it is installed" ON)
if(NOT WIN32 AND QV_MIMALLOC AND QV_SANITIZE STREQUAL "" AND NOT QV_BUILD_FUZZERS)
  find_package(mimalloc 2 CONFIG QUIET)
endif()

# Links `target` (a program) with the program allocator, when there is one.
# Nothing calls mimalloc by name: it takes over malloc and operator new for
# the whole process by standing first among the program's libraries.
function(qv_program_allocator target)
  if(TARGET mimalloc)
    target_link_libraries(${target} PRIVATE mimalloc)
  endif()
endfunction()
