# One static library per source folder: every .cpp directly in the folder belongs to it,
# and every tests/*_test.cpp beside it goes into one GoogleTest executable named <target>_tests.
#
#   qvd_library(<target> <folder> [PUBLIC deps...] [PRIVATE deps...] [TEST_DEPS deps...])
function(qvd_library target folder)
  cmake_parse_arguments(ARG "" "" "PUBLIC;PRIVATE;TEST_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${folder}/*.cpp ${folder}/*.c)
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/sdk/src/common ${PROJECT_SOURCE_DIR}/sdk/src
                                                 ${PROJECT_SOURCE_DIR}/installer/src)
    target_link_libraries(${target} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR}/sdk/src/common ${PROJECT_SOURCE_DIR}/sdk/src
                                                    ${PROJECT_SOURCE_DIR}/installer/src)
    target_link_libraries(${target} INTERFACE ${ARG_PUBLIC})
  endif()
  if(QVD_TESTS)
    qvd_tests(${target}_tests ${folder}/tests ${target} ${ARG_TEST_DEPS})
  endif()
endfunction()

# A GoogleTest executable from <folder>/*_test.cpp, each test run by CTest in its own process.
# Its main (from qvd_testsupport) first enters the private mount namespace, so no test
# touches the machine's real /Library, /tmp or ~/Library.
function(qvd_tests target folder)
  file(GLOB sources CONFIGURE_DEPENDS ${folder}/*_test.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${ARGN} qvd_testsupport qvd_testmain)
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 300)
endfunction()
