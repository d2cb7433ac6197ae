# Fmtport's import and export, run as the built program, beside plain SQL copies of the same rows.
if(TARGET Fmtport AND TARGET pvx26base AND TARGET pvx26tools)
  qorv_bench(NAME fmtport_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fmtport_bench.cpp LIBS pvx26base pvx26tools)
  if(TARGET fmtport_bench)
    add_dependencies(fmtport_bench Fmtport)
    target_compile_definitions(fmtport_bench PRIVATE FMTPORT_PATH="$<TARGET_FILE:Fmtport>"
                                                     QORV_SOURCE_ROOT="${CMAKE_SOURCE_DIR}")
  endif()
endif()
