# The built program in a real terminal (tmux).
cinquote_test(terminal_tests
  ${CMAKE_CURRENT_LIST_DIR}/tmux_session.cpp
  ${CMAKE_CURRENT_LIST_DIR}/terminal_test.cpp
)
target_include_directories(terminal_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_compile_definitions(terminal_tests PRIVATE CINQUOTE_BINARY="$<TARGET_FILE:cinquote>")
add_dependencies(terminal_tests cinquote)
