# The search screens' suite also loads a view holding the main screen's
# app-bar button.
velkin_suite(LINKS GUI_main)
