# Threaded suite: also runs under ThreadSanitizer in CI.
velkin_suite(TSAN UNITY_SKIP velkin_contact_operations_test.cpp velkin_file_transfer_test.cpp velkin_files_calls_session_test.cpp velkin_messages_test.cpp velkin_multichat_test.cpp velkin_presence_test.cpp)
