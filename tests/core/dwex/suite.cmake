# Compiled alone: file-local names that clash with another source of the suite.
velkin_suite(UNITY_SKIP connection_packets_test.cpp contact_list_packets_test.cpp contact_packets_test.cpp file_transfer_packets_test.cpp ft_lists_test.cpp mail_packets_test.cpp message_packets_test.cpp multichat_packets_test.cpp presence_packets_test.cpp)
