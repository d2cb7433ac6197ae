# The rules engine over generated rule bases of 10 to 100,000 rules, beside a naive evaluator; it
# reads the engine's counters of copies, so it links the engine's object library.
if(TARGET xrengine_obj)
  set(rules_bench_libs xrengine_obj)
  foreach(dep utik21 xdo16 pvx26tools lunt16ctx pvx26base pvx26prior exitstub)
    if(TARGET ${dep})
      list(APPEND rules_bench_libs ${dep})
    endif()
  endforeach()
  qorv_bench(NAME rules_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/rules_bench.cpp LIBS ${rules_bench_libs})
  if(TARGET rules_bench)
    target_include_directories(rules_bench PRIVATE ${CMAKE_SOURCE_DIR}/engine/rules)
  endif()
endif()
