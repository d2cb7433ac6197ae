# The database cost of a 1,500-rule import and export by the built Rulport, statements per rule on
# PostgreSQL, beside another build's Rulport run in turn (QORV_BENCH_BASELINE).
if(TARGET Rulport AND TARGET xrrules AND TARGET qorvtesting)
  qorv_bench(NAME rulport_cost_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/rulport_cost_bench.cpp LIBS xrrules qorvtesting pvx26base pvx26tools)
  if(TARGET rulport_cost_bench)
    add_dependencies(rulport_cost_bench Rulport)
    target_compile_definitions(rulport_cost_bench PRIVATE RULPORT_PATH="$<TARGET_FILE:Rulport>"
                                                          QORV_SOURCE_ROOT="${CMAKE_SOURCE_DIR}")
  endif()
endif()
