# Threaded suite: also runs under ThreadSanitizer in CI.
velkin_suite(TSAN UNITY_SKIP stream_socket_test.cpp)
