cinquote_test(filing_tests
  ${CMAKE_CURRENT_LIST_DIR}/crash_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/data_set_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/estimate_fixture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/filing_fixture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/listings_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scenarios_test.cpp
)
target_include_directories(filing_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
