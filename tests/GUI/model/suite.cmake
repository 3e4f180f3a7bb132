# The accounts are made from stored logins (GUI/login, a library above the
# model's).
velkin_suite(LINKS GUI_login)
