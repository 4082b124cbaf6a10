# qel_add_test(name SOURCES ... LIBS ... [DB])
# A GoogleTest binary registered with ctest. DB tests link the test-database
# fixture, which clones the template database once per binary. Every test
# sees the shared test support (tests/support).
# A binary that names the library's archives (dblayer_*) links libqeldb.so
# instead whenever the shared library's exported operations are all it
# calls, else libqeldb_internal.so (every symbol visible), else the archives
# as named (cmake/link-shared-first.sh decides at link time): no test binary
# carries a static copy of the whole library.
function(qel_add_test name)
  cmake_parse_arguments(T "DB" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  if(T_DB)
    target_link_libraries(${name} PRIVATE qel_test_db)
    set(labels db)
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
    set(labels unit)
  endif()
  qel_link_shared_first(${name} ${T_LIBS})
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES LABELS "${labels}" TIMEOUT 600)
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
