# The fakes of these suites are dispatcher sessions and settings stores, so
# the suite links the dispatcher above the model it tests.
velkin_suite(LINKS core_dispatcher UNITY_SKIP contacts_tree_test.cpp status_microblog_test.cpp user_info_test.cpp)
