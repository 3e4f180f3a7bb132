# Threaded suite: also runs under ThreadSanitizer in CI.
velkin_suite(TSAN UNITY_SKIP string_core_test.cpp string_format_test.cpp text_functions_test.cpp translit_test.cpp)
