# Registers a GoogleTest program's tests with CTest in batches: each CTest
# test runs up to VELKIN_TEST_BATCH of the program's tests in one process
# (--gtest_filter naming them), so a run starts a few processes per suite
# instead of one per test. Starting a sanitized test program costs about
# a second of processor time (loading and relocating its libraries,
# the sanitizer's set-up and its leak check at exit), which made the start-up
# cost as much as the tests themselves.
#
#   velkin_add_test_batches(<target> LABEL <label> [BATCH <n>])
#
# The program's test list is read when CTest starts (and again only when the
# program is newer than the list it wrote), as gtest_discover_tests does in
# its PRE_TEST mode. CTest names a batch "<target>:<first test>+<n>"; its
# output names every test that failed. BATCH 1 gives one CTest test per
# test. A program that is not built gives one failing test saying so.

set(VELKIN_TEST_BATCH_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/test_batches_ctest.cmake")

function(velkin_add_test_batches target)
  cmake_parse_arguments(ARG "" "LABEL;BATCH" "" ${ARGN})
  if(NOT ARG_BATCH)
    set(ARG_BATCH 1)
  endif()
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_batches.cmake")
  set(list_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_tests.txt")
  file(GENERATE OUTPUT "${include_file}" CONTENT
"set(VELKIN_BATCH_TARGET \"${target}\")
set(VELKIN_BATCH_EXE \"$<TARGET_FILE:${target}>\")
set(VELKIN_BATCH_DIR \"${CMAKE_CURRENT_BINARY_DIR}\")
set(VELKIN_BATCH_LIST \"${list_file}\")
set(VELKIN_BATCH_SIZE ${ARG_BATCH})
set(VELKIN_BATCH_LABEL \"${ARG_LABEL}\")
include(\"${VELKIN_TEST_BATCH_SCRIPT}\")
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
