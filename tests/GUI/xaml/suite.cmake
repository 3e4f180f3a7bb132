# The lint resolves the GUI's own element types through the application
# object, and checks the descriptors the GUI libraries register. The type
# table's test replaces the allocation functions (it checks that a miss
# allocates nothing): compiled alone.
velkin_suite(LINKS GUI_app UNITY_SKIP type_table_test.cpp)
