include("${PROJECT_SOURCE_DIR}/tests/vexa/h264/tools/tools.cmake")
velkin_suite(LINKS vexa_h264_test_tools vexa_media)
