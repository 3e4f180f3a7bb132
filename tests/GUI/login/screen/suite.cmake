# Threaded suite (a running root dispatcher): also runs under ThreadSanitizer in CI.
# The sign-up form talks to a loopback HTTPS server.
velkin_suite(TSAN SERVERS)
