# A generated rule base stored and loaded through the rules manager, beside plain SQL doing the same.
if(TARGET xrrules AND TARGET qorvtesting)
  qorv_bench(NAME rules_manager_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/rules_manager_bench.cpp
             LIBS xrrules qorvtesting)
endif()
