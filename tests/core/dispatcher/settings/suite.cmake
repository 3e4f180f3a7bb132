# Threaded suite: also runs under ThreadSanitizer in CI.
velkin_suite(TSAN UNITY_SKIP settings_files_test.cpp)
