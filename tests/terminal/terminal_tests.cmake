# The built program in a real terminal (tmux).
cinquote_test(terminal_tests ${CMAKE_CURRENT_LIST_DIR}/terminal_test.cpp)
target_link_libraries(terminal_tests PRIVATE cinquote_tmux_harness)
