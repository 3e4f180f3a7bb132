# The drawing half of the layer, linked above the headless layer it draws.
velkin_suite(LINKS platform_xaml_window)
