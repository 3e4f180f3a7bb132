# Threaded (packet relays racing a channel delete): also runs under
# ThreadSanitizer in CI.
velkin_suite(TSAN)
