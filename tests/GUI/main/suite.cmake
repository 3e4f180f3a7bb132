# The image button's test replaces the allocation functions (it measures
# what a notice makes): compiled alone.
velkin_suite(UNITY_SKIP appbar_button_test.cpp)
