# Threaded suite: the Video4Linux streaming thread.
velkin_suite(TSAN)
