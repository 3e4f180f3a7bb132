# The application's sleep and wake-up come from the logind stand-in of
# tests/servers on a private bus.
velkin_suite(SERVERS)
