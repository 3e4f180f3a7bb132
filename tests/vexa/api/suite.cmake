# Threaded (the engine's worker and signalling threads): also runs under
# ThreadSanitizer in CI. Links the call library for its exported statics.
velkin_suite(TSAN LINKS vexa)
