# Definition reads through the formatter manager beside the engine's repository reads, and the field
# cursor. The engine's process-wide state must exist once: the manager's and the engine's objects are
# linked in, never their shared libraries (the manager's object library would bring the engine's).
if(TARGET xrformats_obj AND TARGET xrengine_obj AND TARGET xrperms)
  qorv_bench(NAME fmgr_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fmgr_bench.cpp $<TARGET_OBJECTS:xrformats_obj>
             LIBS xrengine_obj xrperms pvx26base utik21)
  if(TARGET fmgr_bench)
    target_include_directories(fmgr_bench PRIVATE ${CMAKE_SOURCE_DIR}/engine/formatter)
  endif()
endif()
