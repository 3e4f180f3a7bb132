# Threaded suite (a running root dispatcher with test sessions): also runs
# under ThreadSanitizer in CI.
velkin_suite(TSAN)
