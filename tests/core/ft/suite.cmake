# Threaded suite over the loopback file service: also runs under
# ThreadSanitizer in CI.
velkin_suite(TSAN SERVERS)
