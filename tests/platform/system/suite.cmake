# Threaded (the sleep monitor's bus worker): also runs under ThreadSanitizer
# in CI; served by the logind stand-in of tests/servers on a private bus.
velkin_suite(TSAN SERVERS)
