# The drawing half of the layer, linked above the headless layer it draws;
# the end-to-end test talks to its own Xvfb through the XTest extension.
velkin_suite(LINKS platform_xaml_window X11 Xtst)
