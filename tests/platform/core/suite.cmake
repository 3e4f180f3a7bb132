# Threaded suite: also runs under ThreadSanitizer in CI. SQLite is bound on
# first call, for the lazy binding's tests (lazy_binding_test.cpp); its
# version number stands in for a clean-up idle until loaded, since its real
# answer is never 0.
velkin_suite(TSAN BIND_LAZILY sqlite3 IDLE_UNTIL_LOADED sqlite3_libversion_number)
