cinquote_test(ratecard_tests
  ${CMAKE_CURRENT_LIST_DIR}/rate_file_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rate_selection_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/maintenance_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/view_print_test.cpp
)
