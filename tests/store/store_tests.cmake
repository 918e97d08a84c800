cinquote_test(store_tests
  ${CMAKE_CURRENT_LIST_DIR}/store_test_support.cpp
  ${CMAKE_CURRENT_LIST_DIR}/data_file_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/btree_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/data_set_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fatal_stop_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/damaged_file_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/io_fault_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kill_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/environment_test.cpp
)
target_link_libraries(store_tests PRIVATE cinquote_heap_count)
