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
