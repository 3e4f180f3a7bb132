# Threaded suite: also runs under ThreadSanitizer in CI. The image tests use
# the file-transfer library's image source (which sits above the Tazu
# library).
velkin_suite(TSAN LINKS core_ft UNITY_SKIP tazu_calls_session_test.cpp tazu_connection_thread_test.cpp tazu_phone_account_test.cpp tazu_session_contacts_test.cpp tazu_session_test.cpp)
