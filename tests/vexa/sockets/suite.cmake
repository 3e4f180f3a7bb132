# Threaded suite: also runs under ThreadSanitizer in CI.
velkin_suite(TSAN)
