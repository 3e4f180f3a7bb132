# Compiled alone: file-local names that clash with another source of the suite.
velkin_suite(UNITY_SKIP rtf_lib_test.cpp)
