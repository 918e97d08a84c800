cinquote_test(console_tests
  ${CMAKE_CURRENT_LIST_DIR}/text_and_dates_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/console_model_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/screen_helpers_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_replace_test.cpp
)
