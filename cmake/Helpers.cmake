# qel_add_test(name SOURCES ... LIBS ... [DB])
# A GoogleTest binary registered with ctest. DB tests link the test-database
# fixture, which clones the template database once per binary. Every test
# sees the shared test support (tests/support).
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
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES LABELS "${labels}" TIMEOUT 600)
endfunction()
