# The drawing half of the layer, linked above the headless layer it draws;
# the end-to-end tests talk to their own Xvfb through the XTest extension
# and load web pages from the loopback HTTP test server.
velkin_suite(SERVERS LINKS platform_xaml_window platform_xaml_window_headers X11 Xtst)
