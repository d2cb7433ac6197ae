# The permission C functions the format export calls per component, beside a plain select of the
# same rows on the same session.
if(TARGET permcapi)
  qorv_bench(NAME perm_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/perm_bench.cpp LIBS permcapi xrperms xrformats pvx26base utik21)
endif()
