# Conversions per second of the data types, each beside a hand-written baseline.
if(TARGET xrengine)
  qorv_bench(NAME datatype_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/datatype_bench.cpp LIBS xrengine)
  if(TARGET datatype_bench)
    target_include_directories(datatype_bench PRIVATE ${CMAKE_SOURCE_DIR}/engine/controls)
  endif()
endif()
