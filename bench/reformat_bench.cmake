# Field control chains applied per second, from 1 to 8 threads sharing the operators.
if(TARGET xrengine_obj AND TARGET pvx26base)
  qorv_bench(NAME reformat_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/reformat_bench.cpp LIBS xrengine_obj pvx26base)
  if(TARGET reformat_bench)
    target_include_directories(reformat_bench PRIVATE ${CMAKE_SOURCE_DIR}/engine/controls
                                                      ${CMAKE_SOURCE_DIR}/engine/formatter)
  endif()
endif()
