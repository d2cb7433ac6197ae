# Record reformatting of three batch layouts through a Formatter, beside hand-written programs.
if(TARGET xrengine AND TARGET pvx26base)
  qorv_bench(NAME reformat_peers_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/reformat_peers_bench.cpp
             LIBS xrengine pvx26base utik21)
endif()
