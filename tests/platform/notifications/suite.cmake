# Threaded (the bus worker) and served by the notification service of tests/servers.
velkin_suite(TSAN SERVERS)
