cinquote_test(shell_tests
  ${CMAKE_CURRENT_LIST_DIR}/command_line_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/main_menu_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/store_stop_test.cpp
)
