# Threaded suite: the camera sink's work queue; also runs under ThreadSanitizer in CI.
velkin_suite(TSAN)
