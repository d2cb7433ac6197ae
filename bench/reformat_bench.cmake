# Reformat through one Formatter, and field control chains, per second from 1 to 8 threads.
if(TARGET xrengine_obj AND TARGET pvx26base)
  qorv_bench(NAME reformat_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/reformat_bench.cpp LIBS xrengine_obj pvx26base utik21)
  if(TARGET reformat_bench)
    target_include_directories(reformat_bench PRIVATE ${CMAKE_SOURCE_DIR}/engine/controls
                                                      ${CMAKE_SOURCE_DIR}/engine/formatter)
  endif()
endif()
