# qorv_library(NAME <name> SOURCES ... [PUBLIC_DEPS ...] [PRIVATE_DEPS ...] [DEFINE <EXPORT_BUILD_MACRO>])
# Builds <name>_obj (object library, for tests that need internals) and the shared library <name>.
function(qorv_library)
  cmake_parse_arguments(A "NODELETE" "NAME" "SOURCES;PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${A_NAME}_obj OBJECT ${A_SOURCES})
  target_include_directories(${A_NAME}_obj PUBLIC ${CMAKE_SOURCE_DIR}/include PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${A_NAME}_obj PUBLIC ${A_PUBLIC_DEPS} Threads::Threads PRIVATE ${A_PRIVATE_DEPS})
  add_library(${A_NAME} SHARED $<TARGET_OBJECTS:${A_NAME}_obj>)
  target_include_directories(${A_NAME} PUBLIC ${CMAKE_SOURCE_DIR}/include)
  target_link_libraries(${A_NAME} PUBLIC ${A_PUBLIC_DEPS} Threads::Threads PRIVATE ${A_PRIVATE_DEPS})
  if(A_NODELETE)
    target_link_options(${A_NAME} PRIVATE -Wl,-z,nodelete)
  endif()
endfunction()

# qorv_test(NAME <name> SOURCES ... LIBS ...)
# A GoogleTest program registered with ctest; QORV_SOURCE_ROOT lets tests find catalogues and fixtures.
function(qorv_test)
  if(NOT QORV_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${A_NAME} ${A_SOURCES})
  target_include_directories(${A_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/include ${CMAKE_SOURCE_DIR})
  target_link_libraries(${A_NAME} PRIVATE ${A_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_compile_definitions(${A_NAME} PRIVATE QORV_SOURCE_ROOT="${CMAKE_SOURCE_DIR}"
                                               QORV_BINARY_ROOT="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(${A_NAME}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    PROPERTIES ENVIRONMENT "QORV_ROOT=${CMAKE_SOURCE_DIR}"
    DISCOVERY_TIMEOUT 60)
endfunction()

# qorv_bench(NAME <name> SOURCES ... LIBS ...)
function(qorv_bench)
  if(NOT QORV_BUILD_BENCH)
    return()
  endif()
  cmake_parse_arguments(A "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${A_NAME} ${A_SOURCES})
  target_include_directories(${A_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/include ${CMAKE_SOURCE_DIR})
  target_link_libraries(${A_NAME} PRIVATE ${A_LIBS} benchmark::benchmark Threads::Threads)
endfunction()

# qorv_program(NAME <name> SOURCES ... LIBS ...)
# A deliverable program: built into the build tree's bin/, installed to bin. Tests take its path as
# $<TARGET_FILE:name> and depend on its target.
function(qorv_program)
  cmake_parse_arguments(A "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${A_NAME} ${A_SOURCES})
  target_include_directories(${A_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/include ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${A_NAME} PRIVATE ${A_LIBS} Threads::Threads)
  set_target_properties(${A_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin
                                             INSTALL_RPATH "$ORIGIN/../lib")
  install(TARGETS ${A_NAME} RUNTIME DESTINATION bin)
endfunction()
