# The test-support helpers every test folder links: log capture and temporary folders (Qt-free,
# also built for the Windows leg), and on Linux the child processes.
add_library(norvane_test_support STATIC
  ${CMAKE_CURRENT_LIST_DIR}/log_capture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/temp_dir.cpp)
if(NOT WIN32)
  target_sources(norvane_test_support PRIVATE ${CMAKE_CURRENT_LIST_DIR}/process.cpp)
endif()
target_include_directories(norvane_test_support PUBLIC ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(norvane_test_support PUBLIC norvane_common norvane_log Threads::Threads)
