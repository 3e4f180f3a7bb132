# Threaded suite: work queues and event queues; also runs under ThreadSanitizer in CI.
velkin_suite(TSAN)
