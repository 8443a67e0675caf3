# Windows programs: GUI subsystem (no console), wide-character entry point
# (wWinMain), version resource, statically linked C and C++ runtime (no
# libgcc, libstdc++ or libwinpthread DLL beside the program). Every Windows
# program lands in <build>/bin.
function(qv_windows_program target description)
  set_target_properties(${target} PROPERTIES
    WIN32_EXECUTABLE ON
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  # Release programs carry no symbols (the static runtime brings debug sections).
  target_link_options(${target} PRIVATE -municode -static -static-libgcc -static-libstdc++
    $<$<CONFIG:Release,MinSizeRel>:-s>)
  set(QV_RC_DESCRIPTION "${description}")
  set(QV_RC_NAME "${target}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
endfunction()
