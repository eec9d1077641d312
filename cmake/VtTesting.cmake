find_package(GTest REQUIRED)
include(GoogleTest)

# GoogleTest's and the JSON headers, precompiled once for every test executable. The tests are
# threaded: each is compiled with -pthread, as GTK's flags bring it to some, so that the one
# header fits them all.
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/vt_test_pch.cpp CONTENT "")
add_library(vt_test_pch OBJECT ${CMAKE_BINARY_DIR}/vt_test_pch.cpp)
target_link_libraries(vt_test_pch PRIVATE GTest::gmock nlohmann_json::nlohmann_json Boost::headers)
target_compile_options(vt_test_pch PRIVATE -pthread)
vt_precompile(vt_test_pch ${VT_PCH_JSON} ${VT_PCH_TEST})

# vt_add_test(NAME SOURCES a.cpp b.cpp LIBS lib... [LABELS gui ...] [LOCKS e2e_port ...] [TIMEOUT s])
# LOCKS names resources that no two tests may hold at once (e2e_port: the end-to-end build's
# fixed server port). TIMEOUT (120 s by default) only bounds a test that hangs, and so does the
# same limit on listing the executable's tests before each run (CMake's own 5 s is less than a
# sanitized executable's start takes on a loaded machine).
# One executable per test file group; each TEST is its own CTest entry so ctest -j spreads them.
function(vt_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS;LOCKS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main)
  target_precompile_headers(${name} REUSE_FROM vt_test_pch)
  target_compile_options(${name} PRIVATE -pthread ${VT_PCH_QUIET})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  if(VORMU_SANITIZE)
    math(EXPR T_TIMEOUT "${T_TIMEOUT} * 3")  # everything runs some times slower there
  endif()
  set(props TIMEOUT ${T_TIMEOUT})
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  if(T_LOCKS)
    list(APPEND props RESOURCE_LOCK "${T_LOCKS}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT ${T_TIMEOUT} PROPERTIES ${props})
endfunction()
