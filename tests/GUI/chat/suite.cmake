# The call row opens the call page, whose view holds the call controls.
velkin_suite(LINKS GUI_main)
