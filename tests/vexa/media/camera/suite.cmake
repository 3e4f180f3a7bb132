# Threaded suite: a UI thread, the camera sink's work queue and the file
# cameras' players; the picture conversions come from the engine facade.
velkin_suite(TSAN LINKS vexa_engine)
