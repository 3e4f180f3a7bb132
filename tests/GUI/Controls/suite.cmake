# The small avatar loads pictures from a loopback HTTP server.
velkin_suite(SERVERS)
