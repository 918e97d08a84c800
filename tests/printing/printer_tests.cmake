# Printouts on every destination; the spooler test starts a cupsd of its own.
cinquote_test(printer_tests
  ${CMAKE_CURRENT_LIST_DIR}/printer_destinations_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/printout_checks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/print_run.cpp
  ${CMAKE_CURRENT_LIST_DIR}/private_spooler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/spooler_test.cpp
  ${PROJECT_SOURCE_DIR}/tests/filing/estimate_fixture.cpp
)
target_include_directories(printer_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/filing)
