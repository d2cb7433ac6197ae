# The rules export of a generated rule base, beside plain SQL writing the same records.
if(TARGET xrrules AND TARGET qorvtesting)
  qorv_bench(NAME rules_ie_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/rules_ie_bench.cpp LIBS xrrules qorvtesting)
endif()
