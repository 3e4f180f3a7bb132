# Links the loopback test servers (the relay of the relay-peer port).
velkin_suite(SERVERS)
