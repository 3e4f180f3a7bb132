# The test support libraries: the shared fakes (velkin_test_support) and the
# loopback test servers (velkin_test_servers). The suites link them, and so do
# the benchmarks that talk to a server, so they are defined whenever either
# is built (a release tree with the benchmarks and without the suites needs
# them too).
find_package(OpenSSL REQUIRED)
add_library(velkin_test_support INTERFACE)
target_include_directories(velkin_test_support INTERFACE "${PROJECT_SOURCE_DIR}")
file(GLOB_RECURSE server_srcs CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tests/servers/*.cpp")
if(server_srcs)
  add_library(velkin_test_servers STATIC ${server_srcs})
  # Only what the servers themselves use: a suite that links them must not
  # pull in every library (the window's toolkit among them), which would
  # slow down the start of each of its test processes.
  target_link_libraries(velkin_test_servers PUBLIC core_dwex OpenSSL::SSL OpenSSL::Crypto Threads::Threads)
  # The desktop notification service of the notification tests.
  target_link_libraries(velkin_test_servers PUBLIC PkgConfig::SYSTEMD)
  # The servers with a seeded world as a program of their own (scripts/try.sh).
  add_subdirectory("${PROJECT_SOURCE_DIR}/tests/try" "${PROJECT_BINARY_DIR}/tests/try")
endif()
# The codec's test tooling: the codec suites and the encode benchmark use it.
find_package(GTest REQUIRED)
include("${PROJECT_SOURCE_DIR}/tests/vexa/h264/tools/tools.cmake")
