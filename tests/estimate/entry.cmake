cinquote_test(entry_tests
  ${CMAKE_CURRENT_LIST_DIR}/entry_fixture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/entry_category_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/entry_client_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/entry_flow_test.cpp
)
