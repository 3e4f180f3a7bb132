# Threaded suite: the endpoint model waits for the UI thread; also runs under ThreadSanitizer in CI.
velkin_suite(TSAN)
