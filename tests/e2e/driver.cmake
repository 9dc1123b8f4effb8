# The X11, desktop and window-layout helpers shared by the whole-program tests and bench/startup.
find_package(X11 REQUIRED)
if(NOT TARGET norvane_test_support)
  include(${PROJECT_SOURCE_DIR}/tests/support/core.cmake)
endif()
add_library(norvane_e2e_driver STATIC
  ${CMAKE_CURRENT_LIST_DIR}/x11.cpp
  ${CMAKE_CURRENT_LIST_DIR}/desktop.cpp
  ${CMAKE_CURRENT_LIST_DIR}/layout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sandbox.cpp
  ${CMAKE_CURRENT_LIST_DIR}/norvane_run.cpp
  ${CMAKE_CURRENT_LIST_DIR}/screen_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fake_server.cpp)
target_include_directories(norvane_e2e_driver PUBLIC ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(norvane_e2e_driver PUBLIC norvane_common norvane_words norvane_test_support norvane_deps_json X11::X11 Threads::Threads)

add_executable(x11_close ${CMAKE_CURRENT_LIST_DIR}/x11_close.cpp)
target_link_libraries(x11_close PRIVATE norvane_e2e_driver)
