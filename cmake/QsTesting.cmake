# qs_test(NAME name SOURCES ... LIBS ... [LABELS ...] [WINDOW])
#
# Builds one GoogleTest executable and registers each of its tests with CTest.
# Every test runs as its own process, so a test may chdir into a scratch copy of data/.
# LABELS "tsan" marks tests that the ThreadSanitizer run also executes.
# WINDOW marks tests that need an X display (the test command runs them under Xvfb).
enable_testing()
include(GoogleTest)
find_package(GTest REQUIRED)

function(qs_test)
  cmake_parse_arguments(T "WINDOW;SERIAL" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} qs_test_support GTest::gtest GTest::gtest_main Threads::Threads)
  set(labels ${T_LABELS})
  if(T_WINDOW)
    list(APPEND labels window)
  endif()
  set(props TIMEOUT 300)
  if(T_SERIAL)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  # Windows test programs are listed when the tests run, under Wine, not while building.
  if(CMAKE_CROSSCOMPILING)
    set(mode PRE_TEST)
  else()
    set(mode POST_BUILD)
  endif()
  gtest_discover_tests(${T_NAME}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    DISCOVERY_MODE ${mode}
    DISCOVERY_TIMEOUT 60
    TEST_LIST ${T_NAME}_TESTS
    PROPERTIES ${props})
  # Labels are set after discovery: a list of several would be split apart in PROPERTIES.
  if(labels)
    set(label_file ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_labels.cmake)
    file(WRITE ${label_file}
      "if(${T_NAME}_TESTS)\n  set_tests_properties(\${${T_NAME}_TESTS} PROPERTIES LABELS \"${labels}\")\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${label_file})
  endif()
endfunction()
