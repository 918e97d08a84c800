# A PostgreSQL cluster of the tests' own (private_postgres.h), with a
# template book made by the program's init: one library for the tests and
# the benchmark.
include_guard(GLOBAL)
find_package(PostgreSQL REQUIRED)
add_library(cinquote_private_postgres STATIC ${CMAKE_CURRENT_LIST_DIR}/private_postgres.cpp)
target_include_directories(cinquote_private_postgres PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(cinquote_private_postgres PUBLIC cinquote_book cinquote_os PostgreSQL::PostgreSQL)
