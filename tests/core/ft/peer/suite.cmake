# Threaded suite over loopback peers and a fake proxy: also runs under
# ThreadSanitizer in CI.
velkin_suite(TSAN SERVERS)
