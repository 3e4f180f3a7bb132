# Threaded suite (previews and thumbnails made on pool threads): also runs
# under ThreadSanitizer in CI.
velkin_suite(TSAN)
