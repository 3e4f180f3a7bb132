# Threaded suite (task threads, the connection thread, loopback servers):
# also runs under ThreadSanitizer in CI.
velkin_suite(TSAN SERVERS)
