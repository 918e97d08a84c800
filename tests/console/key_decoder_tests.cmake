# The terminal's key decoder (pure: bytes in, keys out).
cinquote_test(key_decoder_tests ${CMAKE_CURRENT_LIST_DIR}/key_decoder_test.cpp)
target_link_libraries(key_decoder_tests PRIVATE cinquote_terminal)
