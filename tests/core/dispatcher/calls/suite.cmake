# Compiled alone: file-local names that clash with another source of the suite.
velkin_suite(UNITY_SKIP incompleted_operation_test.cpp session_calls_test.cpp)
