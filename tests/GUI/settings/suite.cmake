# Threaded suite (a running root dispatcher and settings store): also runs
# under ThreadSanitizer in CI.
velkin_suite(TSAN)
