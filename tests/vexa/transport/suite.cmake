# Threaded (the ICE core's and replay core's threads, the statistics hub and
# its thread): also runs under ThreadSanitizer in CI. Links the loopback test
# servers (the relay of the relay-peer port).
velkin_suite(TSAN SERVERS)
