# The camera dialog on screen: its own Xvfb, input through the XTest
# extension, GStreamer's test pattern as the camera; photos are decoded back
# with the imaging layer.
velkin_suite(LINKS platform_xaml_window platform_xaml_window_headers platform_imaging X11 Xtst)
