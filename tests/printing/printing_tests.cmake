cinquote_test(printing_tests
  ${CMAKE_CURRENT_LIST_DIR}/printed_estimate_test.cpp
  ${PROJECT_SOURCE_DIR}/tests/filing/estimate_fixture.cpp
)
target_include_directories(printing_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/filing)
