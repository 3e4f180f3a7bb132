# Helpers for the velkin build. Paths come from PROJECT_SOURCE_DIR and
# CMAKE_CURRENT_SOURCE_DIR only, so the tree can be taken into another CMake
# project with add_subdirectory.

# Names a library may depend on that are not CMake targets: libraries of the
# system linked by plain name.
set(VELKIN_SYSTEM_LIBRARIES dl m rt pthread atomic)

# velkin_add_library(NAME [DEPS targets...])
# One static library from every .cpp below the calling folder (sub-folders
# included). A folder without sources yet gives an interface library, so
# headers can land before their implementation.
# With VELKIN_UNITY the sources compile in batches (a unity build); a source
# whose file-local names clash with another's is listed in
# cmake/unity_skip.cmake and compiled alone.
#
# Every dependency must already be a target (ours, which the top CMakeLists
# adds lowest layer first, or an imported one such as ZLIB::ZLIB) or a system
# library of VELKIN_SYSTEM_LIBRARIES; anything else stops the configure step,
# so a misspelt or not-yet-landed library is never left out silently.
function(velkin_add_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "velkin_add_library(${name}): unexpected arguments: ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  foreach(dep IN LISTS ARG_DEPS)
    if(NOT TARGET ${dep} AND NOT dep IN_LIST VELKIN_SYSTEM_LIBRARIES)
      message(FATAL_ERROR
        "velkin_add_library(${name}): dependency '${dep}' is neither a target nor a known "
        "system library. Our own libraries must be listed lower in VELKIN_LIBRARY_DIRS "
        "(top CMakeLists.txt) than the libraries that use them; find_package() or "
        "pkg_check_modules() must come before an imported target is named.")
    endif()
  endforeach()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.c")
  # A sub-folder with a CMakeLists.txt of its own is a library of its own
  # (platform/xaml/window beside platform/xaml).
  file(GLOB_RECURSE own_lists CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt")
  foreach(list_file IN LISTS own_lists)
    get_filename_component(sub "${list_file}" DIRECTORY)
    list(FILTER srcs EXCLUDE REGEX "^${sub}/")
  endforeach()
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}")
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    # Coverage instrumentation for the fuzz targets (only in a fuzz build).
    target_compile_options(${name} PRIVATE ${VELKIN_FUZZ_COVERAGE})
    velkin_use_pch(${name})
    if(VELKIN_UNITY)
      set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VELKIN_UNITY_BATCH})
    endif()
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${PROJECT_SOURCE_DIR}")
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
  set_property(GLOBAL APPEND PROPERTY VELKIN_LIBRARIES ${name})
endfunction()

# Precompiled headers: the standard headers nearly every library source
# includes, compiled once by velkin_pch_lib and reused by every library;
# the tests get their own, with GoogleTest (tests/CMakeLists.txt).
# Off with -DVELKIN_PCH=OFF.
set(VELKIN_LIB_PCH_HEADERS
  <algorithm> <atomic> <cstdint> <cstring> <functional> <map> <memory> <mutex>
  <optional> <string> <string_view> <utility> <vector>)

function(velkin_use_pch target)
  if(NOT VELKIN_PCH)
    return()
  endif()
  if(NOT TARGET velkin_pch_lib)
    add_library(velkin_pch_lib STATIC "${PROJECT_SOURCE_DIR}/cmake/pch.cpp")
    target_precompile_headers(velkin_pch_lib PRIVATE ${VELKIN_LIB_PCH_HEADERS})
    # Same flags as the libraries that reuse it.
    target_compile_options(velkin_pch_lib PRIVATE ${VELKIN_FUZZ_COVERAGE})
  endif()
  target_precompile_headers(${target} REUSE_FROM velkin_pch_lib)
endfunction()

# Takes the sources listed in cmake/unity_skip.cmake out of the unity
# batches of every library that compiles them (call once all libraries exist).
function(velkin_apply_unity_skips)
  include("${PROJECT_SOURCE_DIR}/cmake/unity_skip.cmake")
  get_property(libs GLOBAL PROPERTY VELKIN_LIBRARIES)
  foreach(lib IN LISTS libs)
    get_target_property(type ${lib} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
      continue()
    endif()
    get_target_property(srcs ${lib} SOURCES)
    get_target_property(dir ${lib} SOURCE_DIR)
    foreach(src IN LISTS srcs)
      if(NOT IS_ABSOLUTE "${src}")
        set(src "${dir}/${src}")
      endif()
      file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}" "${src}")
      if(rel IN_LIST VELKIN_UNITY_SKIP)
        set_source_files_properties("${src}" TARGET_DIRECTORY ${lib} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endforeach()
endfunction()

# velkin_use_module(LIBRARY MODULE): LIBRARY loads the shared library MODULE
# with dlopen when first needed (platform/core/module.h), so MODULE is built
# with it but not linked. Under a sanitizer it is linked as well, so it is
# loaded at the start: LeakSanitizer (LLVM 14) crashes at exit walking the
# thread-local storage of a library loaded later with dlopen, and dlopen then
# finds the library already there.
function(velkin_use_module library module)
  if(VELKIN_SANITIZE STREQUAL "")
    add_dependencies(${library} ${module})
  else()
    target_link_libraries(${library} PUBLIC ${module})
  endif()
endfunction()
