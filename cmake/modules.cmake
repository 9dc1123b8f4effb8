# norvane_module_include(TARGET FOLDER): the module's public include folder is
# ${CMAKE_BINARY_DIR}/include/FOLDER, which holds one link, FOLDER -> src/FOLDER. "FOLDER/x.hpp"
# resolves for the module and for what links it; a header of a module it does not link is not
# found, so a dependency against the direction fails to build instead of creeping in.
function(norvane_module_include target folder)
  set(_root ${CMAKE_BINARY_DIR}/include/${folder})
  if(NOT IS_SYMLINK ${_root}/${folder})
    file(MAKE_DIRECTORY ${_root})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${folder} ${_root}/${folder} SYMBOLIC)
  endif()
  get_target_property(_type ${target} TYPE)
  if(_type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${_root})
  else()
    target_include_directories(${target} PUBLIC ${_root})
  endif()
endfunction()
