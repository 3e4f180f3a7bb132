# Compiled alone: file-local names that clash with another source of the suite.
velkin_suite(UNITY_SKIP file_info_requests_test.cpp gui_dispatcher_test.cpp gui_request_test.cpp message_requests_test.cpp multichat_requests_test.cpp)
