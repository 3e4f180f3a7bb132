# Threaded suite: also runs under ThreadSanitizer in CI.
velkin_suite(TSAN UNITY_SKIP stale_temp_test.cpp storage_folder_test.cpp)
