# velkin_add_library(NAME [DEPS targets...])
# One static library from every .cpp below the calling folder (sub-folders
# included). A folder without sources yet gives an interface library, so
# headers can land before their implementation.
function(velkin_add_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  # Our own libraries that have not landed yet are left out until they do.
  set(deps "")
  foreach(dep IN LISTS ARG_DEPS)
    if(dep MATCHES "^(platform|core|GUI|vexa)_" AND NOT TARGET ${dep})
      continue()
    endif()
    list(APPEND deps ${dep})
  endforeach()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.c")
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}")
    target_link_libraries(${name} PUBLIC ${deps})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${CMAKE_SOURCE_DIR}")
    target_link_libraries(${name} INTERFACE ${deps})
  endif()
  set_property(GLOBAL APPEND PROPERTY VELKIN_LIBRARIES ${name})
endfunction()
