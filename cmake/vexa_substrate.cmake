# The media-engine substrate of the call library: the voice and video engines,
# the ICE transport, the audio jitter buffer and processing, the RTP/RTCP
# packet classes and the audio codecs, from Debian's libtgowt-dev (one static
# archive, built with its debug checks on and not position-independent).
#
# vexa_use_substrate(target) is the only way a target sees the substrate's
# headers. Only the engine facades (vexa/engine) and the ICE-core sources of
# vexa/transport may call it; no header outside those folders names a
# substrate type (scripts/check-layers.sh). It
#   - links the archive PRIVATE (a static target passes it on link-only);
#   - defines DCHECK_ALWAYS_ON: the archive's classes carry their check
#     members only when the checks are on, so a build without the define
#     (any build with NDEBUG) disagrees with the archive about object
#     layouts and corrupts the heap;
#   - compiles cmake/substrate_checks.cpp into the target, whose static_assert
#     stops a build in which the checks are off;
#   - links the substrate's many shared libraries only where an object of it
#     is really used (--as-needed), so a program that links the call library
#     without calling the engines does not load them;
#   - keeps the target off the shared precompiled header (its definitions
#     differ from the other libraries').
include_guard(GLOBAL)

function(vexa_use_substrate target)
  get_target_property(dir ${target} SOURCE_DIR)
  file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}" "${dir}")
  if(NOT rel MATCHES "^vexa/(engine|transport)(/|$)")
    message(FATAL_ERROR "vexa_use_substrate(${target}): only vexa/engine and the ICE core of vexa/transport "
                        "may use the media-engine substrate (${target} is in ${rel})")
  endif()
  if(NOT TARGET tg_owt::tg_owt)
    find_package(tg_owt REQUIRED CONFIG)
  endif()
  _vexa_substrate_guard_check()
  target_link_libraries(${target} PRIVATE tg_owt::tg_owt)
  target_compile_definitions(${target} PRIVATE DCHECK_ALWAYS_ON)
  set(check "${PROJECT_SOURCE_DIR}/cmake/substrate_checks.cpp")
  target_sources(${target} PRIVATE "${check}")
  set_source_files_properties("${check}" TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  set_target_properties(${target} PROPERTIES DISABLE_PRECOMPILE_HEADERS ON)
  target_link_options(${target} INTERFACE "LINKER:--as-needed")
endfunction()

# Once per configure: the check source must refuse a release-style compile
# without the define; if it compiles, the guard guards nothing.
function(_vexa_substrate_guard_check)
  get_property(done GLOBAL PROPERTY VEXA_SUBSTRATE_GUARD_CHECKED)
  if(done)
    return()
  endif()
  set_property(GLOBAL PROPERTY VEXA_SUBSTRATE_GUARD_CHECKED ON)
  get_target_property(incs tg_owt::libwebrtcbuild INTERFACE_INCLUDE_DIRECTORIES)
  try_compile(compiled "${CMAKE_BINARY_DIR}/substrate_guard_check"
    SOURCES "${PROJECT_SOURCE_DIR}/cmake/substrate_checks.cpp"
    COMPILE_DEFINITIONS -DNDEBUG -DWEBRTC_POSIX -DWEBRTC_LINUX
    CMAKE_FLAGS "-DINCLUDE_DIRECTORIES=${incs}"
    CXX_STANDARD 20
    OUTPUT_VARIABLE out)
  if(compiled)
    message(FATAL_ERROR "cmake/substrate_checks.cpp compiles without DCHECK_ALWAYS_ON under NDEBUG: "
                        "the substrate's check guard no longer works")
  elseif(NOT out MATCHES "DCHECK_ALWAYS_ON")
    message(FATAL_ERROR "The substrate check source failed for another reason than its static_assert:\n${out}")
  endif()
  message(STATUS "Substrate check guard: a compile without DCHECK_ALWAYS_ON is refused")
endfunction()
