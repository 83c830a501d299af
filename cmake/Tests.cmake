# catalog_add_test(NAME SOURCES... LIBS...): one GoogleTest binary, its cases registered with CTest.
function(catalog_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  target_compile_options(${name} PRIVATE -Wno-sign-conversion)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
                       PROPERTIES TIMEOUT 300 ENVIRONMENT "CATALOG_BINARY_DIR=${CMAKE_BINARY_DIR}")
endfunction()
