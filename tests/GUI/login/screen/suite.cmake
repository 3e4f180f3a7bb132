# Threaded suite (a running root dispatcher): also runs under ThreadSanitizer in CI.
velkin_suite(TSAN)
