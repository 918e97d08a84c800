cinquote_test(real6_tests
  ${CMAKE_CURRENT_LIST_DIR}/real6_test.cpp
)
cinquote_test(estimate_record_tests
  ${CMAKE_CURRENT_LIST_DIR}/record_test.cpp
)
