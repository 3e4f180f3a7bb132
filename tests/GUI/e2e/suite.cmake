# The velkin program itself under an X server of the test's own, driven
# through the X server's test extension, against the loopback servers of
# both networks (in the test's process); the program is built beside it.
# Not a ThreadSanitizer suite: the program it runs is the AddressSanitizer
# build's.
velkin_suite(SERVERS LINKS X11 Xtst cairo platform_xaml_window_headers)
