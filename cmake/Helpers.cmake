# qel_add_test(name SOURCES ... LIBS ... [DB])
# A GoogleTest binary registered with ctest. DB tests link the test-database
# fixture, which clones the template database once per binary. Every test
# sees the shared test support (tests/support) and reuses its precompiled
# header (qel_test_pch in tests/CMakeLists.txt).
# A binary that names the library's archives (dblayer_*) links libqeldb.so
# instead whenever the shared library's exported operations are all it
# calls, else libqeldb_internal.so (every symbol visible), else the archives
# as named (cmake/link-shared-first.sh decides at link time): no test binary
# carries a static copy of the whole library. A test is stopped after 30
# minutes: on a loaded machine the longest database binaries take several
# times as long as on an idle one.
function(qel_add_test name)
  cmake_parse_arguments(T "DB" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  if(TARGET qel_test_pch)
    target_precompile_headers(${name} REUSE_FROM qel_test_pch)
  endif()
  if(T_DB)
    target_link_libraries(${name} PRIVATE qel_test_db)
    set(labels db)
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
    set(labels unit)
  endif()
  qel_link_shared_first(${name} ${T_LIBS})
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES LABELS "${labels}" TIMEOUT 1800)
endfunction()

# qel_precompile_std_headers(target): the standard headers nearly every
# source of the library and the platform includes, parsed once for the
# target: with them precompiled a source of the library compiles in about
# half the time under the sanitizers. System headers only, so a change of
# the project's headers rebuilds no precompiled header. A source compiled
# with options of its own (the -O3 loops) sets SKIP_PRECOMPILE_HEADERS, as
# a header made with other options would not serve it. Not in a tree GCC
# optimises: GCC 12's -Warray-bounds misfires on std::string code when the
# headers come precompiled (as for the tests' header, tests/CMakeLists.txt).
function(qel_precompile_std_headers target)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
    return()
  endif()
  target_precompile_headers(${target} PRIVATE
    "$<$<COMPILE_LANGUAGE:CXX>:<algorithm$<ANGLE-R>>"
    "$<$<COMPILE_LANGUAGE:CXX>:<cstdio$<ANGLE-R>>"
    "$<$<COMPILE_LANGUAGE:CXX>:<cstdlib$<ANGLE-R>>"
    "$<$<COMPILE_LANGUAGE:CXX>:<cstring$<ANGLE-R>>"
    "$<$<COMPILE_LANGUAGE:CXX>:<functional$<ANGLE-R>>"
    "$<$<COMPILE_LANGUAGE:CXX>:<map$<ANGLE-R>>"
    "$<$<COMPILE_LANGUAGE:CXX>:<memory$<ANGLE-R>>"
    "$<$<COMPILE_LANGUAGE:CXX>:<string$<ANGLE-R>>"
    "$<$<COMPILE_LANGUAGE:CXX>:<vector$<ANGLE-R>>")
endfunction()

# qel_link_shared_first(target libs...): see qel_add_test.
function(qel_link_shared_first name)
  if(NOT TARGET qeldb OR NOT TARGET qeldb_internal OR NOT CMAKE_GENERATOR MATCHES "Ninja|Makefiles")
    return()
  endif()
  set(archives OFF)
  foreach(lib ${ARGN})
    if(lib MATCHES "^dblayer_")
      set(archives ON)
    endif()
  endforeach()
  if(archives)
    target_link_libraries(${name} PRIVATE qeldb qeldb_internal)
    set_property(TARGET ${name} PROPERTY RULE_LAUNCH_LINK
                 "${PROJECT_SOURCE_DIR}/cmake/link-shared-first.sh")
  endif()
endfunction()

# qel_add_test_fixture(name SOURCES ... [USES folders...] [DEFINITIONS ...])
# Fixture sources that several test binaries share, compiled once: an OBJECT
# library whose objects a binary that links it takes in as its own sources,
# so that each binary still links whichever form of the library it tests
# (archives, libqeldb_internal.so or libqeldb.so) and no registration at
# start-up is lost. Fixtures only, no TEST: those belong to one binary.
# A binary takes the objects of the libraries it names itself, not of those
# they name: it names every fixture library it needs. The fixture compiles
# against the headers of the whole library and the test support; it hands
# its binaries nothing to link but the test-database support, which every
# fixture binary links anyway. USES names the test folders of
# tests/server/dblayer whose fixture headers it includes besides its own.
function(qel_add_test_fixture name)
  cmake_parse_arguments(F "" "" "SOURCES;USES;DEFINITIONS" ${ARGN})
  add_library(${name} OBJECT ${F_SOURCES})
  set(archives)
  foreach(sub ${QEL_SUBSYSTEMS})
    if(TARGET dblayer_${sub})
      list(APPEND archives dblayer_${sub})
    endif()
  endforeach()
  target_link_libraries(${name} PRIVATE ${archives} qel_test_db GTest::gtest GTest::gmock)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support
                                              ${CMAKE_CURRENT_SOURCE_DIR})
  foreach(dir ${F_USES})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/server/dblayer/${dir})
  endforeach()
  if(F_DEFINITIONS)
    target_compile_definitions(${name} PRIVATE ${F_DEFINITIONS})
  endif()
  # The archives were for the headers only.
  set_property(TARGET ${name} PROPERTY INTERFACE_LINK_LIBRARIES qel_test_db)
endfunction()
