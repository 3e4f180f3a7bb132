# velkin_bind_lazily(TARGET LIBRARIES NAME... [IDLE_UNTIL_LOADED FUNCTION...]),
# once per program: TARGET binds the system libraries NAME... (link names:
# crypto for libcrypto.so) on the first call of one of their functions
# instead of loading them at its start (platform/core/lazy_binding.h).
# A FUNCTION of IDLE_UNTIL_LOADED is a clean-up with nothing to do while its
# library is not loaded: called then, it returns 0 and loads nothing (a
# static object's destructor that clears a library's state at exit).
#
# For each library, at configure time, one source of stubs is written into
# the build tree: a hidden stub for each function the library exports (its
# strong text symbols from `nm -D`, leaving out the C++ standard library's
# instantiations a C++ library carries), its soname (from `objdump -p`) and
# the table the binder reads. The program's references to those functions
# bind to the stubs when it links, so with --as-needed the library is not
# among the program's needed libraries. The stubs of a function the program
# never calls cost only file space: nothing of them is touched or relocated.
#
# A library that is not found, or a processor other than x86-64, leaves the
# library linked as before. After each link a check fails the build when the
# program still needs one of them at the start (a variable or vtable of it
# the program uses binds to the library itself).
include_guard(GLOBAL)

function(velkin_bind_lazily target)
  cmake_parse_arguments(ARG "" "" "LIBRARIES;IDLE_UNTIL_LOADED" ${ARGN})
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "velkin_bind_lazily(${target}): unexpected arguments: ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$" OR NOT CMAKE_NM OR NOT CMAKE_OBJDUMP)
    return()
  endif()
  set(dir "${CMAKE_CURRENT_BINARY_DIR}/lazy_binding")
  set(sonames "")
  set(sources "")
  set(idle_found "")
  foreach(name IN LISTS ARG_LIBRARIES)
    unset(lib_file)
    find_library(lib_file NAMES ${name} NO_CACHE)
    if(NOT lib_file)
      message(STATUS "${target}: lib${name} not found, linked at the start")
      continue()
    endif()
    file(REAL_PATH "${lib_file}" lib_file)
    execute_process(COMMAND "${CMAKE_OBJDUMP}" -p "${lib_file}" OUTPUT_VARIABLE dynamic RESULT_VARIABLE rc)
    string(REGEX MATCH "\n *SONAME +([^ \n]+)" _ "${dynamic}")
    set(soname "${CMAKE_MATCH_1}")
    execute_process(COMMAND "${CMAKE_NM}" -D --defined-only "${lib_file}" OUTPUT_VARIABLE symbols RESULT_VARIABLE rc2)
    if(NOT rc EQUAL 0 OR NOT rc2 EQUAL 0 OR soname STREQUAL "")
      message(STATUS "${target}: cannot read the symbols of ${lib_file}, linked at the start")
      continue()
    endif()
    string(MAKE_C_IDENTIFIER "${name}" id)
    set(prefix "velkin_lazy_${id}")
    string(REPLACE ";" "" symbols "${symbols}")
    string(REPLACE "\n" ";" lines "${symbols}")
    set(functions "")
    foreach(line IN LISTS lines)
      if(NOT line MATCHES "^[0-9a-f]+ T ([A-Za-z_][A-Za-z0-9_]*)(@.*)?$")
        continue()
      endif()
      set(fn "${CMAKE_MATCH_1}")
      # The standard library's own instantiations, which the program's
      # objects define (weakly) themselves, stay theirs.
      if(fn MATCHES "^_ZN?K?(St|Sa|Sb|Ss|Si|So|Sd|9__gnu_cxx)" OR fn MATCHES "^_(init|fini)$")
        continue()
      endif()
      list(APPEND functions "${fn}")
    endforeach()
    list(REMOVE_DUPLICATES functions)
    list(LENGTH functions count)

    set(names "")
    set(offsets "")
    set(stubs "")
    set(offset 0)
    set(index 0)
    foreach(fn IN LISTS functions)
      string(APPEND names "  .asciz \"${fn}\"\n")
      if(fn IN_LIST ARG_IDLE_UNTIL_LOADED)
        list(APPEND idle_found "${fn}")
        string(APPEND offsets "  .long 0x80000000 + ${offset}\n")  # idle until loaded
      else()
        string(APPEND offsets "  .long ${offset}\n")
      endif()
      string(LENGTH "${fn}" length)
      math(EXPR offset "${offset} + ${length} + 1")
      math(EXPR slot "${index} * 8")
      string(APPEND stubs
        "  .globl ${fn}\n  .hidden ${fn}\n  .type ${fn}, @function\n${fn}:\n  .cfi_startproc\n"
        "  movq ${prefix}_slots+${slot}(%rip), %r11\n  testq %r11, %r11\n  jz 1f\n  jmpq *%r11\n"
        "1:\n  movl $${index}, %r11d\n  leaq ${prefix}_library(%rip), %r10\n  jmp velkin_lazy_bind_thunk\n"
        "  .cfi_endproc\n  .size ${fn}, . - ${fn}\n")
      math(EXPR index "${index} + 1")
    endforeach()
    math(EXPR slots_size "${count} * 8")
    string(CONCAT text "// Written by cmake/lazy_binding.cmake from ${lib_file}:\n"
             "// the functions of ${soname}, bound on their first call\n"
             "// (platform/core/lazy_binding.h). Not edited by hand.\n"
             "asm(R\"velkin_lazy(\n"
             "  .pushsection .rodata.${prefix}, \"a\"\n"
             "${prefix}_soname:\n  .asciz \"${soname}\"\n"
             "${prefix}_names:\n${names}"
             "  .p2align 2\n${prefix}_offsets:\n${offsets}"
             "  .popsection\n"
             "  .pushsection .data.${prefix}, \"aw\"\n  .p2align 3\n"
             "${prefix}_library:\n"
             "  .quad ${prefix}_soname, ${prefix}_names, ${prefix}_offsets, ${prefix}_slots, ${count}, 0\n"
             "  .popsection\n"
             "  .pushsection .bss.${prefix}, \"aw\", @nobits\n  .p2align 3\n"
             "${prefix}_slots:\n  .zero ${slots_size}\n"
             "  .popsection\n"
             "  .pushsection .text.${prefix}, \"ax\", @progbits\n"
             "  .hidden velkin_lazy_bind_thunk\n"
             "${stubs}"
             "  .popsection\n"
             ")velkin_lazy\");\n")
    set(source "${dir}/${target}_${id}.cpp")
    # Written only when it changed, so a new configure rebuilds nothing.
    file(WRITE "${source}.new" "${text}")
    file(COPY_FILE "${source}.new" "${source}" ONLY_IF_DIFFERENT)
    file(REMOVE "${source}.new")
    list(APPEND sources "${source}")
    list(APPEND sonames "${soname}")
    message(STATUS "${target}: ${soname} bound on first call (${count} functions)")
  endforeach()
  foreach(fn IN LISTS ARG_IDLE_UNTIL_LOADED)
    if(sources AND NOT fn IN_LIST idle_found)
      message(FATAL_ERROR "velkin_bind_lazily(${target}): ${fn} (IDLE_UNTIL_LOADED) is in none of ${ARG_LIBRARIES}")
    endif()
  endforeach()
  if(NOT sources)
    return()
  endif()
  set_source_files_properties(${sources} TARGET_DIRECTORY ${target} PROPERTIES
    SKIP_UNITY_BUILD_INCLUSION ON SKIP_PRECOMPILE_HEADERS ON)
  target_sources(${target} PRIVATE ${sources})
  target_link_libraries(${target} PRIVATE platform_core)
  target_link_options(${target} PRIVATE "LINKER:--as-needed")
  string(JOIN "|" sonames ${sonames})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND "${CMAKE_COMMAND}" "-DPROGRAM=$<TARGET_FILE:${target}>" "-DOBJDUMP=${CMAKE_OBJDUMP}"
            "-DSONAMES=${sonames}" -P "${PROJECT_SOURCE_DIR}/cmake/lazy_binding_check.cmake"
    VERBATIM)
endfunction()
