# A video call shown in a real window under our own Xvfb: links the window
# layer and reads the window back through X11.
velkin_suite(LINKS platform_xaml_window platform_xaml_window_headers X11)
