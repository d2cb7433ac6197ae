# Whole-message parsing per second through a Formatter, beside hand-written baselines.
if(TARGET xrengine AND TARGET pvx26base)
  qorv_bench(NAME parse_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/parse_bench.cpp LIBS xrengine pvx26base utik21)
endif()
