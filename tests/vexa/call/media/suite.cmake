# Threaded (decoded frames fanned out while renderers come and go; the render
# queue's own thread): also runs under ThreadSanitizer in CI.
velkin_suite(TSAN)
