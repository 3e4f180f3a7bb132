# The lint resolves the GUI's own element types through the application
# object, and checks the descriptors the GUI libraries register.
velkin_suite(LINKS GUI_app)
