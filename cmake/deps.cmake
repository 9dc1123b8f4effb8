# Every dependency is an installed package; nothing is downloaded.
find_package(Threads REQUIRED)

if(CMAKE_CROSSCOMPILING AND WIN32)
  # Debian ships these libraries for Linux only; their headers build header-only for MinGW.
  # Stage just their include folders so that no Linux system header leaks into the cross build.
  set(_stage ${CMAKE_BINARY_DIR}/host-headers)
  file(MAKE_DIRECTORY ${_stage})
  foreach(_dir nlohmann spdlog fmt)
    if(NOT EXISTS ${_stage}/${_dir})
      file(CREATE_LINK /usr/include/${_dir} ${_stage}/${_dir} SYMBOLIC)
    endif()
  endforeach()
  add_library(norvane_deps_json INTERFACE)
  target_include_directories(norvane_deps_json SYSTEM INTERFACE ${_stage})
  add_library(norvane_deps_spdlog INTERFACE)
  target_include_directories(norvane_deps_spdlog SYSTEM INTERFACE ${_stage})
  target_compile_definitions(norvane_deps_spdlog INTERFACE SPDLOG_HEADER_ONLY FMT_HEADER_ONLY SPDLOG_FMT_EXTERNAL)
else()
  find_package(nlohmann_json 3.10 REQUIRED)
  find_package(spdlog REQUIRED)
  add_library(norvane_deps_json INTERFACE)
  target_link_libraries(norvane_deps_json INTERFACE nlohmann_json::nlohmann_json)
  add_library(norvane_deps_spdlog INTERFACE)
  target_link_libraries(norvane_deps_spdlog INTERFACE spdlog::spdlog)
endif()

# The message store's SQLite (with FTS5): Debian's libsqlite3-dev natively, vcpkg's sqlite3 for
# MSVC. Debian has none for MinGW, so the Windows leg under Wine builds without the store.
if(NOT (CMAKE_CROSSCOMPILING AND WIN32))
  find_package(SQLite3 3.34 REQUIRED)
endif()

if(NOT NORVANE_QT_FREE)
  find_package(CURL REQUIRED)
  find_package(OpenSSL REQUIRED)
  find_package(Boost 1.74 REQUIRED)
  find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Qml Quick Network Test)
  set(CMAKE_AUTOMOC ON)
endif()
