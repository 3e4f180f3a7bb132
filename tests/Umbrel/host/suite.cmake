# The background-task library loaded through the host's own code, against
# the loopback test servers of both networks; two runs at once are checked
# under ThreadSanitizer. The core libraries only write the stored logins and
# settings the runs read (the library carries its own core).
velkin_suite(TSAN SERVERS LINKS core_velkin core_tazu)
