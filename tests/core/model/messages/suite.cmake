# The fakes of these suites are dispatcher sessions and settings stores, so
# the suite links the dispatcher above the model it tests.
velkin_suite(LINKS core_dispatcher)
