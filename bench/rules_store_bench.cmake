# A rule set read through the rules store, beside one joined query on the same session.
if(TARGET xrrules AND TARGET qorvtesting)
  qorv_bench(NAME rules_store_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/rules_store_bench.cpp
             LIBS xrrules qorvtesting)
endif()
