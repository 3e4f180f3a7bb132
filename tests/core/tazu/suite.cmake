# Threaded suite: also runs under ThreadSanitizer in CI. The image tests use
# the file-transfer library's image source (which sits above the Tazu
# library).
velkin_suite(TSAN LINKS core_ft)
