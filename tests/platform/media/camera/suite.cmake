# The camera pipeline decodes its photos back with the imaging layer's
# decoders.
velkin_suite(LINKS platform_imaging)
