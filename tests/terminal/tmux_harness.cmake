# The tmux harness (tmux_session.h) as a library for any test program of the
# built binary: link cinquote_tmux_harness and CINQUOTE_BINARY is defined.
add_library(cinquote_tmux_harness STATIC ${CMAKE_CURRENT_LIST_DIR}/tmux_session.cpp)
target_include_directories(cinquote_tmux_harness PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_compile_definitions(cinquote_tmux_harness PUBLIC CINQUOTE_BINARY="$<TARGET_FILE:cinquote>")
add_dependencies(cinquote_tmux_harness cinquote)
