# qorv_library(NAME <name> SOURCES ... [PUBLIC_DEPS ...] [PRIVATE_DEPS ...] [DEFINE <EXPORT_BUILD_MACRO>])
# Builds <name>_obj (object library, for tests that need internals) and the shared library <name>.
function(qorv_library)
  cmake_parse_arguments(A "NODELETE" "NAME" "SOURCES;PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${A_NAME}_obj OBJECT ${A_SOURCES})
  target_include_directories(${A_NAME}_obj PUBLIC ${CMAKE_SOURCE_DIR}/include PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${A_NAME}_obj PUBLIC ${A_PUBLIC_DEPS} Threads::Threads PRIVATE ${A_PRIVATE_DEPS})
  add_library(${A_NAME} SHARED $<TARGET_OBJECTS:${A_NAME}_obj>)
  target_include_directories(${A_NAME} PUBLIC $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}/include>
                                              $<INSTALL_INTERFACE:include>)
  target_link_libraries(${A_NAME} PUBLIC ${A_PUBLIC_DEPS} Threads::Threads PRIVATE ${A_PRIVATE_DEPS})
  # The headers are C++20: a program built against the installed package gets that level from the
  # imported target, whatever its own default.
  target_compile_features(${A_NAME} PUBLIC cxx_std_20)
  if(A_NODELETE)
    target_link_options(${A_NAME} PRIVATE -Wl,-z,nodelete)
  endif()
  # Installed beside each other: each finds the others in its own directory.
  set_target_properties(${A_NAME} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
                                             INSTALL_RPATH "$ORIGIN")
  install(TARGETS ${A_NAME} EXPORT QORVTargets LIBRARY DESTINATION lib)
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
  qorv_register_test(${A_NAME} SOURCES ${A_SOURCES})
endfunction()

# Test programs long enough to run as several ctest entries (GoogleTest shards), so a parallel run
# keeps every core busy to the end and no entry comes near its time limit on a loaded machine:
# <program>=<shards>. Any other program is one entry. Programs with cases on both back ends get odd
# counts: GoogleTest deals the cases out in turn and a case's SQLite and PostgreSQL instances follow
# each other, so an even count would put every PostgreSQL instance (the slower ones) into half of the
# shards.
set(QORV_TEST_SHARDS
  xrformats_tests=7
  xrengine_formatter_tests=4
  xrengine_rules_tests=3
  xrrules_store_tests=2
  fmtport_tests=17
  xrperms_tests=3
  tracer_test=7
  tracer_race_test=7
  xrrules_ie_tests=5
  xrrules_manager_tests=3
  rulport_test=9
  grantool_test=3
  rulepurge_test=3)

# The seconds one entry of a program takes under the sanitizers on a loaded machine, roughly:
# <program>=<seconds>. ctest starts the costlier entries first when it has no times of an earlier run
# (a fresh clone), so the long ones do not start last and finish long after the rest.
set(QORV_TEST_COSTS
  tracer_race_test=350
  fmtport_tests=300
  rulport_test=300
  xrrules_ie_tests=250
  xrengine_rules_tests=200
  tracer_test=200
  grantool_test=130
  lateload_race_test=130
  programstart_test=130
  rulepurge_test=100
  xrrules_manager_tests=100
  fmtpurge_test=100)

# Every test program that starts threads, for scripts/stress; their ctest entries are labelled
# "threaded".
if(QORV_BUILD_TESTS)
  add_custom_target(qorv_threaded_tests)
endif()

# qorv_register_test(<program> SOURCES ... [ENVIRONMENT var=value ...])
# Registers a GoogleTest program with ctest: one entry per program (or per shard), so a process opens
# its databases and loads its libraries once for all its cases rather than once per case. A failing
# entry prints the program's output, with each case's name, its failures and the summary of failed
# cases at the end. Programs whose sources start threads get the label "threaded".
function(qorv_register_test program)
  cmake_parse_arguments(A "" "" "SOURCES;ENVIRONMENT" ${ARGN})
  set(shards 1)
  foreach(entry IN LISTS QORV_TEST_SHARDS)
    if(entry MATCHES "^${program}=([0-9]+)$")
      set(shards ${CMAKE_MATCH_1})
    endif()
  endforeach()
  set(labels)
  foreach(source IN LISTS A_SOURCES)
    get_filename_component(path ${source} ABSOLUTE ${CMAKE_CURRENT_SOURCE_DIR})
    if(EXISTS ${path})
      file(STRINGS ${path} threads REGEX "std::(j?thread|async)|pthread_create")
      if(threads)
        set(labels threaded)
        add_dependencies(qorv_threaded_tests ${program})
        break()
      endif()
    endif()
  endforeach()
  # The program finds the source tree by itself (QORV_ROOT unless set); ctest runs it as a user would,
  # so a program that needs more of its environment fails here first.
  target_sources(${program} PRIVATE ${CMAKE_SOURCE_DIR}/testing/program/sourceroot.cpp)
  set(cost)
  foreach(entry IN LISTS QORV_TEST_COSTS)
    if(entry MATCHES "^${program}=([0-9]+)$")
      set(cost ${CMAKE_MATCH_1})
    endif()
  endforeach()
  math(EXPR last "${shards} - 1")
  foreach(index RANGE ${last})
    set(name ${program})
    set(environment ${A_ENVIRONMENT})
    if(shards GREATER 1)
      math(EXPR number "${index} + 1")
      set(name ${program}.${number}of${shards})
      list(APPEND environment GTEST_TOTAL_SHARDS=${shards} GTEST_SHARD_INDEX=${index})
    endif()
    add_test(NAME ${name} COMMAND ${program} WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT_MODIFICATION "QORV_ROOT=unset:"
                                            LABELS "${labels}" TIMEOUT 1800)
    if(cost)
      set_tests_properties(${name} PROPERTIES COST ${cost})
    endif()
    if(environment)
      set_tests_properties(${name} PROPERTIES ENVIRONMENT "${environment}")
    endif()
  endforeach()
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
