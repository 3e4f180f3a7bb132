# The velkin program itself, run as a child process under its own Xvfb,
# signed in to the loopback Tazu server, with logind's stand-in on a private
# system bus. Links the test servers and Xlib (the window manager's close).
velkin_suite(SERVERS LINKS X11)
