# Each folder's library shows its own folder and nothing else. Its include
# directory, <build>/include/<folder>, holds a single link, <folder> pointing
# at the source folder, so `#include "<folder>/X.h"` compiles only in targets
# that link that folder's library (directly or through a library that links it
# PUBLIC). The repository root is never an include directory.
function(vantrel_folder_includes target folder)
  set(dir ${CMAKE_BINARY_DIR}/include/${folder})
  file(MAKE_DIRECTORY ${dir})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${dir}/${folder} SYMBOLIC)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${dir})
  else()
    target_include_directories(${target} PUBLIC ${dir})
  endif()
endfunction()
