# The local HTTP test server (Beast lives in http_server.cpp only) and the Gotify-like routes on it.
add_library(norvane_test_http STATIC
  ${CMAKE_CURRENT_LIST_DIR}/http_server.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gotify_like.cpp)
target_include_directories(norvane_test_http PUBLIC ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(norvane_test_http
  PUBLIC Boost::headers Threads::Threads
  PRIVATE OpenSSL::SSL OpenSSL::Crypto norvane_deps_json norvane_common)
