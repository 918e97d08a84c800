# Filing through the built program in a real terminal (tmux).
cinquote_test(filing_terminal_tests
  ${CMAKE_CURRENT_LIST_DIR}/filing_terminal_test.cpp
  ${PROJECT_SOURCE_DIR}/tests/filing/estimate_fixture.cpp
)
target_include_directories(filing_terminal_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/filing)
target_link_libraries(filing_terminal_tests PRIVATE cinquote_tmux_harness)
