# The codec's test tooling (Y4M files, stream makers and decoders run as
# external programs, the header-trace parser, the libopenh264 harness,
# PSNR), one library that every codec suite links: a suite's suite.cmake
# includes this file and adds velkin_suite(LINKS vexa_h264_test_tools).
if(NOT TARGET vexa_h264_test_tools)
  pkg_check_modules(OPENH264 REQUIRED IMPORTED_TARGET openh264)
  file(GLOB vexa_h264_tool_srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/*.cpp")
  add_library(vexa_h264_test_tools STATIC ${vexa_h264_tool_srcs})
  target_include_directories(vexa_h264_test_tools PUBLIC "${PROJECT_SOURCE_DIR}")
  target_link_libraries(vexa_h264_test_tools PUBLIC GTest::gtest PRIVATE PkgConfig::OPENH264 OpenSSL::Crypto)
endif()
