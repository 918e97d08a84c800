# The printer's destination given to the built program in a real terminal (tmux).
cinquote_test(printer_terminal_tests ${CMAKE_CURRENT_LIST_DIR}/printer_terminal_test.cpp)
target_link_libraries(printer_terminal_tests PRIVATE cinquote_tmux_harness)
