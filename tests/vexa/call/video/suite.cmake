# Threaded (frames in flight while a renderer stops; two engines' channels
# joined on loopback): also runs under ThreadSanitizer in CI.
velkin_suite(TSAN)
