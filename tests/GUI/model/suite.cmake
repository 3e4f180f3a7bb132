# Compiled alone: file-local names that clash with another source of the suite.
velkin_suite(UNITY_SKIP account_operations_more_test.cpp account_operations_test.cpp account_test.cpp contact_list_events_test.cpp contact_presentation_test.cpp contact_test.cpp group_test.cpp network_account_test.cpp push_channel_upkeep_test.cpp push_templates_test.cpp status_test.cpp)
