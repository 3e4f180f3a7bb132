# Compiled alone: file-local names that clash with another source of the suite.
velkin_suite(UNITY_SKIP contact_list_cache_test.cpp session_cache_test.cpp)
