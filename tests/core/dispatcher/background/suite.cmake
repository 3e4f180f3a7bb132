# Threaded suite: also runs under ThreadSanitizer in CI.
velkin_suite(TSAN UNITY_SKIP update_notice_test.cpp)
