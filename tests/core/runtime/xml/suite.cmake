# Compiled alone: file-local names that clash with another source of the suite.
velkin_suite(UNITY_SKIP xml_writer_test.cpp)
