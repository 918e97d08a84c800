# The allocation counter, one library for the tests and the benchmark.
include_guard(GLOBAL)
add_library(cinquote_heap_count STATIC ${CMAKE_CURRENT_LIST_DIR}/heap_count.cpp)
target_include_directories(cinquote_heap_count PUBLIC ${CMAKE_CURRENT_LIST_DIR})
