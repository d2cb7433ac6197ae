# One rule operation over sorted compare values: binary search beside a linear scan.
if(TARGET xrengine)
  qorv_bench(NAME rules_core_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/rules_core_bench.cpp
             LIBS xrengine utik21 xdo16 pvx26tools)
endif()
