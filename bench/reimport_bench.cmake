# A file imported again over itself on PostgreSQL, by the built Rulport and Fmtport, beside the first
# import of the same file.
if(TARGET Rulport AND TARGET Fmtport AND TARGET qorvtesting)
  qorv_bench(NAME reimport_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/reimport_bench.cpp LIBS qorvtesting pvx26base pvx26tools)
  if(TARGET reimport_bench)
    add_dependencies(reimport_bench Rulport Fmtport)
    target_compile_definitions(reimport_bench PRIVATE RULPORT_PATH="$<TARGET_FILE:Rulport>"
                                                      FMTPORT_PATH="$<TARGET_FILE:Fmtport>"
                                                      QORV_SOURCE_ROOT="${CMAKE_SOURCE_DIR}")
  endif()
endif()
