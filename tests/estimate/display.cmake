cinquote_test(display_tests
  ${CMAKE_CURRENT_LIST_DIR}/display_test.cpp
  ${PROJECT_SOURCE_DIR}/tests/filing/estimate_fixture.cpp
)
target_include_directories(display_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/filing)
