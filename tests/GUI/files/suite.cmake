# The file requests' containers are read back by the core's request records.
velkin_suite(LINKS core_ft)
