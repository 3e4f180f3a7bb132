# Threaded suite (a running root dispatcher): also runs under ThreadSanitizer
# in CI. The core's call part and the call library's fake come from core_p2p.
velkin_suite(TSAN LINKS core_p2p)
