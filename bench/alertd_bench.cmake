# Alertd throughput and memory over loopback, beside a bare loopback reader.
if(TARGET Alertd AND TARGET qorvtesting)
  qorv_bench(NAME alertd_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/alertd_bench.cpp LIBS qorvtesting)
  add_dependencies(alertd_bench Alertd)
  target_compile_definitions(alertd_bench PRIVATE ALERTD_PATH="$<TARGET_FILE:Alertd>")
endif()
