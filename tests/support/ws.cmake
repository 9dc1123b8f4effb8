# The WebSocket test server: Beast with TLS, kept in its one translation unit.
add_library(norvane_test_ws STATIC ${CMAKE_CURRENT_LIST_DIR}/ws_server.cpp)
target_include_directories(norvane_test_ws PUBLIC ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(norvane_test_ws
  PUBLIC Boost::headers Threads::Threads
  PRIVATE OpenSSL::SSL OpenSSL::Crypto)
