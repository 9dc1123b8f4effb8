# Hooks for tests that drive the real window (QtTest clicks, item lookups, pixel samples); linked by
# the window's tests, the start-up tests and the benchmarks that draw the window.
add_library(norvane_test_window STATIC ${CMAKE_CURRENT_LIST_DIR}/window_hooks.cpp)
target_include_directories(norvane_test_window PUBLIC ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(norvane_test_window
  PUBLIC norvane_ui Qt6::Core Qt6::Gui Qt6::Quick Qt6::Test
  PRIVATE Qt6::Widgets)
