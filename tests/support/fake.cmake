# fake_gotify: the Gotify-like REST routes and the stream on one port, as a process of its own.
add_executable(fake_gotify ${CMAKE_CURRENT_LIST_DIR}/fake_gotify_main.cpp)
target_link_libraries(fake_gotify PRIVATE norvane_test_http norvane_test_ws norvane_deps_json)

norvane_add_test(fake_gotify_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fake_gotify_test.cpp
  LIBS norvane_gotify norvane_test_ws norvane_test_support CURL::libcurl
  LABELS unit)
target_compile_definitions(fake_gotify_test PRIVATE FAKE_GOTIFY_EXE="$<TARGET_FILE:fake_gotify>")
add_dependencies(fake_gotify_test fake_gotify)
