# The WebSocket test server: Beast with TLS, kept in its one translation unit.
add_library(norvane_test_ws STATIC ${CMAKE_CURRENT_LIST_DIR}/ws_server.cpp ${CMAKE_CURRENT_LIST_DIR}/certs.cpp)
target_include_directories(norvane_test_ws PUBLIC ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(norvane_test_ws
  PUBLIC Boost::headers Threads::Threads
  PRIVATE OpenSSL::SSL OpenSSL::Crypto norvane_common)
# The HTTP proxy (CONNECT tunnels and absolute-form requests) and the test certificates.
add_library(norvane_test_proxy STATIC ${CMAKE_CURRENT_LIST_DIR}/connect_proxy.cpp)
target_include_directories(norvane_test_proxy PUBLIC ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(norvane_test_proxy PUBLIC Boost::headers Threads::Threads norvane_common PRIVATE OpenSSL::SSL OpenSSL::Crypto)
