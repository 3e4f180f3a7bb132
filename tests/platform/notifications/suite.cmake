# Threaded (the bus worker, the push channels): also runs under
# ThreadSanitizer in CI; served by the notification service of tests/servers.
velkin_suite(TSAN SERVERS)
